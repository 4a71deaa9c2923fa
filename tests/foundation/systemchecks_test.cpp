// System checks, the cursor by number, and the error notification with its
// texts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Alerts.h"
#include "foundation/SystemChecks.h"
#include "foundation/UCursor.h"
#include "toolbox/Appearance.h"
#include "toolbox/CoreFoundation.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"
#include "toolbox/testing_cf.h"

namespace fs = std::filesystem;

namespace {

// Puts the simulated toolbox in a known state around each test and checks that the test leaves as
// many live Core Foundation objects as it found.
class SystemChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::ResetCFKnobs();
    tbtest::EchoNotifications(false);
    // Counted after the resets, so that what they do does not enter the comparison.
    mLive = tbtest::LiveCFObjectCount();
  }
  void TearDown() override {
    // Compared before the resets for the same reason: an object left over by the test must still
    // be in the count.
    EXPECT_EQ(mLive, tbtest::LiveCFObjectCount());
    tbtest::Reset();
    tbtest::ResetCFKnobs();
  }
  SInt32 mLive = 0;
};

TEST_F(SystemChecksTest, MacOSXFromTheSystemVersion) {
  EXPECT_TRUE(util::IsMacOSX());  // the stand-in answers a 10.4 system
  struct Case {
    SInt32 version;
    bool osx;
  };
  const Case cases[] = {{0x0922, false}, {0x0FFF, false}, {0x1000, true}, {0x1049, true},
                        {0x7FFF, true},  {0x8000, false},  // negative as a 16-bit value
                        {0x00011000, true}};              // only the low 16 bits count
  // The answer is cut to 16 signed bits and then compared with 0x1000, version 10.0 in the
  // system's hexadecimal notation. 0x0FFF is just below, 0x8000 turns negative, and 0x00011000 is
  // cut to 0x1000.
  for (const Case& c : cases) {
    tbtest::SetGestaltAnswer(gestaltSystemVersion, c.version);
    EXPECT_EQ(c.osx, util::IsMacOSX()) << std::hex << c.version;
  }
  tbtest::SetGestaltError(gestaltSystemVersion, gestaltUndefSelectorErr);
  // When the version cannot be asked for, the answer is no.
  EXPECT_FALSE(util::IsMacOSX());
}

TEST_F(SystemChecksTest, CarbonVersionIsTheLowHalfSigned) {
  tbtest::SetGestaltAnswer(gestaltCarbonVersion, 0x00010170);
  // The upper half is dropped: 0x00010170 gives 0x0170. 0xFFFF is read as signed and gives -1,
  // while a failed query gives 0.
  EXPECT_EQ(0x0170, util::GetCarbonVersion());
  tbtest::SetGestaltAnswer(gestaltCarbonVersion, 0x0000FFFF);
  EXPECT_EQ(-1, util::GetCarbonVersion());
  tbtest::SetGestaltError(gestaltCarbonVersion, gestaltUndefSelectorErr);
  EXPECT_EQ(0, util::GetCarbonVersion());
}

TEST_F(SystemChecksTest, AquaUnlessThePlatinumTheme) {
  EXPECT_TRUE(util::DrawingWithAqua());
  tbtest::SetThemeIdentifier("com.apple.theme.appearance.platinum");
  EXPECT_FALSE(util::DrawingWithAqua());
  // One letter more than the Platinum identifier: the whole text has to match, not just its
  // beginning.
  tbtest::SetThemeIdentifier("com.apple.theme.appearance.platinumx");
  EXPECT_TRUE(util::DrawingWithAqua());
}

// ---------------------------------------------------------------------------
// The error notification.

TEST_F(SystemChecksTest, EveryAlertIsTheStopLevelErrorNotification) {
  ShowMessage("Could not save \"Caf\x8E\".", 17);
  util::ErrorAlert("Error text");
  util::MessageAlert("");
  const auto& shown = tbtest::CapturedNotifications();
  // Must hold before shown[0] to shown[2] are read below.
  ASSERT_EQ(3u, shown.size());
  for (const auto& n : shown) {
    EXPECT_EQ("Zelvo Orvell Error Alert", n.header);
    EXPECT_EQ(kCFUserNotificationStopAlertLevel, n.flags);
    // A timeout of 0 leaves the notification up until it is answered. The 17 passed with the first
    // message appears in none of the fields checked.
    EXPECT_EQ(0, n.timeout);
    EXPECT_FALSE(n.hasIcon);
    EXPECT_FALSE(n.hasSound);
    EXPECT_EQ("OK", n.defaultButton);
    EXPECT_TRUE(n.alternateButton.empty());
    EXPECT_TRUE(n.otherButton.empty());
    // This holds for the empty text as well: the message is set to an empty string, not left out.
    EXPECT_TRUE(n.hasMessage);
  }
  // The text is Mac Roman: 0x8E is e with an acute accent.
  EXPECT_EQ("Could not save \"Café\".", shown[0].message);
  EXPECT_EQ("Error text", shown[1].message);
  EXPECT_EQ("", shown[2].message);
}

TEST_F(SystemChecksTest, QuestionsAlwaysReceiveNo) {
  EXPECT_FALSE(util::QuestionAlert("Replace it?"));
  // Queues a different answer for the second question. The captured response below proves that it
  // arrived, and the result is still false.
  tbtest::QueueNotificationResponse(kCFUserNotificationAlternateResponse);
  EXPECT_FALSE(util::QuestionAlert("Really?"));
  ASSERT_EQ(2u, tbtest::CapturedNotifications().size());
  EXPECT_EQ("Really?", tbtest::CapturedNotifications()[1].message);
  EXPECT_EQ(kCFUserNotificationAlternateResponse, tbtest::CapturedNotifications()[1].response);
}

TEST_F(SystemChecksTest, AlertIsPrintedToStandardError) {
  tbtest::EchoNotifications(true);
  // The capture has to start before the alert is shown, since it collects only what is printed
  // from here on.
  testing::internal::CaptureStderr();
  util::ErrorAlert("Disk full");
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, printed.find("Zelvo Orvell Error Alert")) << printed;
  EXPECT_NE(std::string::npos, printed.find("Disk full")) << printed;
}

// ---------------------------------------------------------------------------
// Cursors.

// The resource file the test finder answers, and the ids it was asked for.
ResFileRefNum gModuleFile = 0;
std::vector<std::pair<UInt32, SInt32>> gAsked;
SInt32 gLocalizedOffset = 0;

// Stands in for the toolkit's localised lookup: the module file holds every
// resource the test put there; a language offset turns 100n into 100n + L.
SInt16 TestFinder(UInt32 type, SInt32& id) {
  // Stores the id as it was asked for, before a localised one can replace it.
  gAsked.push_back({type, id});
  const ResFileRefNum saved = CurResFile();
  UseResFile(gModuleFile);
  // With loading off, Get1Resource tells whether the resource exists without reading its data. The
  // setting is global and has to be turned on again below, or the caller's own lookup would get an
  // empty handle.
  SetResLoad(false);
  SInt32 candidate = id + gLocalizedOffset;
  // Get1Resource searches the current file alone, which is why the module file was made current.
  // The localised id is tried first, then the id as given.
  Handle h = Get1Resource(type, SInt16(candidate));
  if (h == nullptr) {
    candidate = id;
    h = Get1Resource(type, SInt16(candidate));
  }
  SetResLoad(true);
  UseResFile(saved);
  // Zero reports that nothing was found, and id keeps its value. The previous file is current
  // again on both ways out.
  if (h == nullptr) return 0;
  id = candidate;
  return gModuleFile;
}

// Builds a 68-byte 'CURS' resource: 16 image rows and 16 mask rows of two bytes, high byte first,
// then the hot spot at 4, 4. Row i holds seed * (i + 1), so seed 0x0101 starts with 0x0101, 0x0202
// and different seeds give different images.
std::vector<UInt8> CursBytes(UInt16 seed) {
  std::vector<UInt8> bytes;
  for (int i = 0; i < 32; ++i) {
    const UInt16 row = UInt16(seed * (i + 1));
    bytes.push_back(UInt8(row >> 8));
    bytes.push_back(UInt8(row));
  }
  bytes.insert(bytes.end(), {0, 4, 0, 4});
  return bytes;
}

void Add(ResType type, SInt16 id, const std::vector<UInt8>& bytes) {
  Handle h = NewHandle(Size(bytes.size()));
  std::memcpy(*h, bytes.data(), bytes.size());
  // The handle now belongs to the current resource file, so it is not disposed of here. Whoever
  // calls this must have made the right file current.
  AddResource(h, type, id, nullptr);
  ASSERT_EQ(noErr, ResError());
}

class CursorTest : public SystemChecksTest {
 protected:
  void SetUp() override {
    SystemChecksTest::SetUp();
    UseResFile(kSystemResFile);
    // A writable array, because mkdtemp puts the final name in place of the X's.
    char tmpl[] = "/tmp/kelvane-cursor-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    mDir = tmpl;
    FSSpec spec;
    tbfiles::PathToSpec(mDir + "/module.rsrc", &spec);
    FSpCreateResFile(&spec, ResType('ZVG3'), ResType('rsrc'), smSystemScript);
    // Opening the file also makes it the current one, which is where the Add calls below put their
    // resources.
    gModuleFile = FSpOpenResFile(&spec, fsRdWrPerm);
    ASSERT_NE(kResFileNotOpened, gModuleFile);
    Add(ResType('CURS'), 500, CursBytes(0x0101));
    Add(ResType('CURS'), 503, CursBytes(0x0303));
    std::vector<UInt8> crsr(96, 0);
    crsr[1] = 1;
    // Bytes 20 to 83 hold their own index. They are the 64 bytes of black and white image and mask
    // within the colour cursor, so an image that starts with 20 was taken from the right place.
    for (int i = 20; i < 84; ++i) crsr[size_t(i)] = UInt8(i);
    Add(ResType('crsr'), 600, crsr);
    UpdateResFile(gModuleFile);
    // Something else is current while the cursor calls run.
    UseResFile(kSystemResFile);
    // These variables outlive a test, so what an earlier one left is cleared.
    gAsked.clear();
    gLocalizedOffset = 0;
  }
  void TearDown() override {
    // The finder uses gModuleFile, so it is removed before that file is closed. The directory goes
    // after the close, and the base class checks and resets last.
    UCursor::SetLocalizedResourceFinder(nullptr);
    CloseResFile(gModuleFile);
    UseResFile(kSystemResFile);
    std::error_code ec;
    fs::remove_all(mDir, ec);
    SystemChecksTest::TearDown();
  }
  std::string mDir;
};

// Writes the cursor's rows and hot spot high byte first, the form CursBytes produces, so that
// images compare equal on a host of either byte order.
std::vector<UInt8> ImageOf(CursHandle h) {
  std::vector<UInt8> out;
  auto put = [&out](SInt16 v) {
    out.push_back(UInt8(UInt16(v) >> 8));
    out.push_back(UInt8(UInt16(v)));
  };
  for (SInt16 v : (*h)->data) put(v);
  for (SInt16 v : (*h)->mask) put(v);
  put((*h)->hotSpot.v);
  put((*h)->hotSpot.h);
  return out;
}

TEST_F(CursorTest, SystemCursorsByNumber) {
  struct Case {
    void (*set)();
    SInt16 id;
  };
  const Case cases[] = {{UCursor::SetIBeam, iBeamCursor}, {UCursor::SetCross, crossCursor}, {UCursor::SetWatch, watchCursor}};
  for (const Case& c : cases) {
    c.set();
    const tbtest::CursorState state = tbtest::CurrentCursor();
    EXPECT_EQ(tbtest::CursorKind::kBlackWhite, state.kind) << c.id;
    EXPECT_EQ(ImageOf(GetCursor(c.id)), state.image) << c.id;
  }
  UCursor::SetCursor(3);
  EXPECT_EQ(ImageOf(GetCursor(plusCursor)), tbtest::CurrentCursor().image);
  UCursor::SetArrow();
  EXPECT_EQ(tbtest::CursorKind::kArrow, tbtest::CurrentCursor().kind);
  // Setting a cursor must leave the current resource file as it was.
  EXPECT_EQ(kSystemResFile, CurResFile());
  // The module's cursors are not system cursors.
  UseResFile(gModuleFile);
  UCursor::SetCursor(4);
  EXPECT_EQ(ImageOf(GetCursor(watchCursor)), tbtest::CurrentCursor().image);
  EXPECT_EQ(gModuleFile, CurResFile());
  EXPECT_TRUE(gAsked.empty());
}

TEST_F(CursorTest, NegativeIdsLookInTheSystemMap) {
  const SInt32 before = tbtest::CurrentCursor().setCount;
  UCursor::SetCursor(-1);  // the system map has none
  // The set count shows whether a cursor was set at all; comparing images would miss the same
  // cursor being set again.
  EXPECT_EQ(before, tbtest::CurrentCursor().setCount);
  // With the module file current, its 'CURS' -1 is still not used.
  UseResFile(gModuleFile);
  Add(ResType('CURS'), -1, CursBytes(0x0707));
  UCursor::SetCursor(-1);
  EXPECT_EQ(before, tbtest::CurrentCursor().setCount);
  EXPECT_EQ(gModuleFile, CurResFile());
  // Cut to 16 bits this would be -4464, a possible resource id, so the range has to be checked on
  // the full value.
  UCursor::SetCursor(-70000);  // not a resource id at all
  EXPECT_EQ(before, tbtest::CurrentCursor().setCount);
  EXPECT_TRUE(gAsked.empty());
}

TEST_F(CursorTest, ModuleCursorsThroughTheLocalisedLookup) {
  // Without a lookup the module's cursors cannot be found.
  const SInt32 before = tbtest::CurrentCursor().setCount;
  UCursor::SetCursor(500);
  EXPECT_EQ(before, tbtest::CurrentCursor().setCount);

  UCursor::SetLocalizedResourceFinder(TestFinder);
  UCursor::SetCursor(500);
  EXPECT_EQ(tbtest::CursorKind::kBlackWhite, tbtest::CurrentCursor().kind);
  EXPECT_EQ(CursBytes(0x0101), tbtest::CurrentCursor().image);
  // One lookup is enough when the 'CURS' exists; the colour type is not asked for.
  ASSERT_EQ(1u, gAsked.size());
  EXPECT_EQ(ResType('CURS'), gAsked[0].first);
  EXPECT_EQ(500, gAsked[0].second);
  EXPECT_EQ(kSystemResFile, CurResFile());

  // The localised cursor stands in for the base one.
  gLocalizedOffset = 3;
  // The finder turns 500 into 503 and hands that id back, so the image loaded is the one made from
  // seed 0x0303.
  UCursor::SetCursor(500);
  EXPECT_EQ(CursBytes(0x0303), tbtest::CurrentCursor().image);

  // No 'CURS' of that id: the colour cursor, whose handle is disposed of.
  gAsked.clear();
  gLocalizedOffset = 0;
  {
    // Load the resource once so that only the cursor's own handle is counted.
    UseResFile(gModuleFile);
    ASSERT_NE(nullptr, Get1Resource(ResType('crsr'), 600));
    UseResFile(kSystemResFile);
  }
  // Taken after the resource is in memory, so an equal count afterwards means that the handle made
  // for the colour cursor is gone.
  const SInt32 handles = tbtest::LiveHandleCount();
  UCursor::SetCursor(600);
  EXPECT_EQ(tbtest::CursorKind::kColour, tbtest::CurrentCursor().kind);
  // 64 bytes of image and mask and 4 of hot spot, the same size as a black and white cursor.
  EXPECT_EQ(68u, tbtest::CurrentCursor().image.size());
  EXPECT_EQ(20, tbtest::CurrentCursor().image[0]);
  EXPECT_EQ(handles, tbtest::LiveHandleCount());
  // The black and white type is asked for first, and the colour type only after that has failed.
  ASSERT_EQ(2u, gAsked.size());
  EXPECT_EQ(ResType('crsr'), gAsked[1].first);
  EXPECT_EQ(kSystemResFile, CurResFile());

  // Neither: nothing changes.
  const SInt32 count = tbtest::CurrentCursor().setCount;
  UCursor::SetCursor(700);
  EXPECT_EQ(count, tbtest::CurrentCursor().setCount);
  EXPECT_EQ(tbtest::CursorKind::kColour, tbtest::CurrentCursor().kind);
}

}  // namespace
