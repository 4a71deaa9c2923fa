// The preferences record: its defaults and its 'PREF' stream (version 6),
// with the bytes written out by hand from the record's layout, and older
// versions that lack the last flags.

#include <gtest/gtest.h>

#include "ModuleTestSupport.h"
#include "foundation/CFileSpec.h"
#include "foundation/LHandleStream.h"
#include "module/controller/CompositeFile.h"
#include "module/ui/Preferences.h"

namespace {

using namespace moduletest;

// Four-character codes are stored as such: '8BIM' is 38 42 49 4d, 'TIFF'
// 54 49 46 46.  A new record names no location: its path is empty.
const char* const kDefaultStream =
    "00000006"                  // version
    "0000005a"                  // delay 90
    "00000005"                  // CMYK
    "00000048"                  // preview 72 dpi
    "000000d8"                  // output 216 dpi
    "00000000"                  // no profile name
    "00000055"                  // thumbnails 85
    "01"                        // auto update
    "00"                        // anti-alias off
    "01"                        // embed profile
    "01"                        // include frames
    "00"                        // high-resolution preview off
    "00"                        // RGB layers off
    "0000000f" "41646f62652050686f746f73686f70"  // "Adobe Photoshop"
    "3842494d"                  // creator '8BIM'
    "54494646"                  // type 'TIFF'
    "00000001"                  // ask where to save
    "00000000";                 // no location: an empty path

TEST(PreferencesRecord, DefaultsStreamAsVersion6) {
  const Preferences p;
  LHandleStream s(LStream::kBigEndian);
  s << p;
  EXPECT_EQ(Hex(s), kDefaultStream);
  // The location names nothing, so a save that is to go there asks.
  EXPECT_EQ(p.GetLocationSpec().GetFullPath(), "");
  EXPECT_FALSE(p.GetLocationSpec().Exists());
  EXPECT_FALSE(p.GetLocationSpec().IsDirectory());
}

// Offsets, in hex digits, of the creator and the type in the default stream.
constexpr size_t kCreatorAt = 8 * 7 + 2 * 6 + 8 + 2 * 15;
constexpr size_t kTypeAt = kCreatorAt + 8;

// Image codes as the record keeps them in memory, and as four-character codes
// stored in a big-endian stream.
TEST(PreferencesRecord, CreatorAndTypeAreStoredAsFourCharacterCodes) {
  const struct {
    UInt32 type;
    const char* stored;
  } types[] = {
      {compositefile::kTIFF, "54494646"},        {compositefile::kLayeredTIFF, "54494632"},
      {compositefile::kJPEG, "4a504547"},        {compositefile::kJPEGHigh, "4a504748"},
      {compositefile::kJPEGMedium, "4a50474d"},  {compositefile::kJPEGLow, "4a50474c"},
      {compositefile::kScitexCT, "2e2e4354"},    {compositefile::kPICT, "50494354"},
  };
  for (const auto& t : types) {
    SCOPED_TRACE(t.stored);
    Preferences p;
    p.SetImageType(t.type);
    p.SetImageCreator(TSysType(UInt32('VWR1')));
    LHandleStream s(LStream::kBigEndian);
    s << p;
    const std::string hex = Hex(s);
    EXPECT_EQ(hex.substr(kCreatorAt, 8), "56575231");  // 'VWR1'
    EXPECT_EQ(hex.substr(kTypeAt, 8), t.stored);
    s.SetMarker(0, LStream::kFromStart);
    Preferences back;
    s >> back;
    EXPECT_EQ(back.GetImageType(), t.type);
    EXPECT_EQ(back.GetImageCreator(), TSysType(UInt32('VWR1')));
  }
  // A type that is none of the image codes is taken as a four-character
  // code too.
  std::string other = kDefaultStream;
  other.replace(kTypeAt, 8, "41424344");  // 'ABCD'
  LHandleStream s(LStream::kBigEndian);
  FillHex(s, other);
  Preferences p;
  s >> p;
  EXPECT_EQ(p.GetImageType(), TSysType(UInt32('ABCD')));
  EXPECT_EQ(p.GetImageCreator(), TSysType(UInt32('8BIM')));
}

// A record stored before the codes were stored as four-character codes
// holds them byte-reversed ('8BIM' as 4d 49 42 38).  It is recognised by its
// image type, read as meant, and written back in the proper form.
TEST(PreferencesRecord, ARecordWithByteReversedCodesIsReadAsMeantAndRewritten) {
  const struct {
    UInt32 type;
    const char* old;
    const char* proper;
  } types[] = {
      {compositefile::kTIFF, "46464954", "54494646"},  {compositefile::kLayeredTIFF, "32464954", "54494632"},
      {compositefile::kJPEGLow, "4c47504a", "4a50474c"}, {compositefile::kScitexCT, "54432e2e", "2e2e4354"},
      {compositefile::kPICT, "54434950", "50494354"},
  };
  for (const auto& t : types) {
    SCOPED_TRACE(t.old);
    std::string stored = kDefaultStream;
    stored.replace(kCreatorAt, 8, "4d494238");
    stored.replace(kTypeAt, 8, t.old);
    LHandleStream s(LStream::kBigEndian);
    FillHex(s, stored);
    Preferences p;
    s >> p;
    EXPECT_EQ(p.GetImageType(), t.type);
    EXPECT_EQ(p.GetImageCreator(), TSysType(UInt32('8BIM')));
    LHandleStream again(LStream::kBigEndian);
    again << p;
    std::string proper = kDefaultStream;
    proper.replace(kTypeAt, 8, t.proper);
    EXPECT_EQ(Hex(again), proper);
  }
}

// A stored empty path gives no location, whatever the record held before;
// a stored folder's path gives that folder.
TEST(PreferencesRecord, AnEmptyLocationPathIsNoLocation) {
  Preferences p;
  p.SetLocationSpec(CFileSpec());  // the working folder
  ASSERT_TRUE(p.GetLocationSpec().IsDirectory());
  const std::string folder = p.GetLocationSpec().GetFullPath();
  ASSERT_FALSE(folder.empty());
  LHandleStream s(LStream::kBigEndian);
  FillHex(s, kDefaultStream);
  s >> p;
  EXPECT_EQ(p.GetLocationSpec().GetFullPath(), "");
  EXPECT_FALSE(p.GetLocationSpec().IsDirectory());

  Preferences chosen;
  chosen.SetLocationMethod(2);
  chosen.SetLocationSpec(CFileSpec(folder));
  LHandleStream out(LStream::kBigEndian);
  out << chosen;
  out.SetMarker(0, LStream::kFromStart);
  Preferences back;
  out >> back;
  EXPECT_EQ(back.GetLocationSpec().GetFullPath(), folder);
  EXPECT_TRUE(back.GetLocationSpec().IsDirectory());
}

// A record with values other than the defaults: RGB (4), preview 96 dpi,
// output 300 dpi, thumbnails 35, delay 30.
std::string StoredRecord() {
  std::string r = kDefaultStream;
  r.replace(8, 8, "0000001e");
  r.replace(16, 8, "00000004");
  r.replace(24, 8, "00000060");
  r.replace(32, 8, "0000012c");
  r.replace(48, 8, "00000023");
  return r;
}

// One stored value out of its range goes back to its default alone: the
// other stored values are still taken, and nothing of what the record held
// before survives.  Resolutions 18 to 600, the modes 0 to 14 and thumbnail
// sizes from 0 are usable.
TEST(PreferencesRecord, AnUnusableStoredValueIsResetToItsDefaultAlone) {
  struct Case {
    size_t offset;  // in hex digits
    const char* value;
    SInt32 mode, preview, output, thumbnails;
  };
  const Case cases[] = {
      {16, "00000063", 5, 96, 300, 35},   // mode 99
      {16, "ffffffff", 5, 96, 300, 35},   // mode -1
      {16, "0000000f", 5, 96, 300, 35},   // mode 15
      {16, "00000001", 1, 96, 300, 35},   // bitmap is a known mode
      {16, "0000000e", 14, 96, 300, 35},  // spot colour, the last known mode
      {24, "00000000", 4, 72, 300, 35},   // preview 0 dpi
      {24, "00000011", 4, 72, 300, 35},   // preview 17 dpi
      {24, "00000012", 4, 18, 300, 35},   // preview 18 dpi
      {24, "00000258", 4, 600, 300, 35},  // preview 600 dpi
      {24, "00000259", 4, 72, 300, 35},   // preview 601 dpi
      {32, "00000000", 4, 96, 216, 35},   // output 0 dpi
      {32, "ffffff00", 4, 96, 216, 35},   // output -256 dpi
      {32, "80000000", 4, 96, 216, 35},   // output at the lowest long
      {32, "00000259", 4, 96, 216, 35},   // output 601 dpi
      {48, "ffffffff", 4, 96, 300, 85},   // thumbnails -1
      {48, "00000000", 4, 96, 300, 0},    // thumbnails 0: no thumbnail
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("offset ") + std::to_string(c.offset) + " value " + c.value);
    std::string stored = StoredRecord();
    stored.replace(c.offset, 8, c.value);
    Preferences p;
    p.SetPixelMode(kImageModeGrayScale);
    p.SetPreviewResolution(150);
    p.SetOutputResolution(450);
    p.SetThumbNailSize(70);
    p.SetDelay(10);
    LHandleStream s(LStream::kBigEndian);
    FillHex(s, stored);
    s >> p;
    EXPECT_EQ(p.GetPixelMode(), c.mode);
    EXPECT_EQ(p.GetPreviewResolution(), c.preview);
    EXPECT_EQ(p.GetOutputResolution(), c.output);
    EXPECT_EQ(p.GetThumbNailSize(), c.thumbnails);
    EXPECT_EQ(p.GetDelay(), 30);
  }
}

// A record that ends anywhere before its last byte changes nothing of what
// was held, the pixel mode and location included.
TEST(PreferencesRecord, ARecordCutShortChangesNothing) {
  const std::string stored = StoredRecord();
  for (size_t digits = 0; digits < stored.size(); digits += 2) {
    SCOPED_TRACE(digits / 2);
    Preferences q;
    q.SetDelay(12);
    q.SetPixelMode(kImageModeGrayScale);
    q.SetProfileName("held");
    q.SetThumbNailSize(50);
    q.SetEmbedProfile(false);
    q.SetCreatorName("Viewer");
    q.SetLocationMethod(3);
    LHandleStream cut(LStream::kBigEndian);
    FillHex(cut, stored.substr(0, digits));
    EXPECT_ANY_THROW(cut >> q);
    EXPECT_EQ(q.GetDelay(), 12);
    EXPECT_EQ(q.GetPixelMode(), kImageModeGrayScale);
    EXPECT_EQ(q.GetProfileName(), "held");
    EXPECT_EQ(q.GetThumbNailSize(), 50);
    EXPECT_FALSE(q.GetEmbedProfile());
    EXPECT_EQ(q.GetCreatorName(), "Viewer");
    EXPECT_EQ(q.GetLocationMethod(), 3);
  }
}

TEST(PreferencesRecord, ReadingTakesEveryFieldAndOlderVersionsKeepTheLaterFlags) {
  Preferences changed;
  changed.SetDelay(30.9);
  changed.SetPixelMode(kImageModeRGBColor);
  changed.SetOutputResolution(300);
  changed.SetPreviewResolution(96);
  changed.SetProfileName("sRGB");
  changed.SetAntiAlias(true);
  changed.SetEmbedProfile(false);
  changed.SetIncludeFrames(false);
  changed.SetAutoUpdateState(false);
  changed.SetLocationMethod(3);
  EXPECT_EQ(changed.GetDelay(), 30);
  LHandleStream s(LStream::kBigEndian);
  s << changed;
  s.SetMarker(0, LStream::kFromStart);
  Preferences back;
  s >> back;
  EXPECT_EQ(back.GetDelay(), 30);
  EXPECT_EQ(back.GetPixelMode(), kImageModeRGBColor);
  EXPECT_EQ(back.GetOutputResolution(), 300);
  EXPECT_EQ(back.GetPreviewResolution(), 96);
  EXPECT_EQ(back.GetProfileName(), "sRGB");
  EXPECT_TRUE(back.GetAntiAlias());
  EXPECT_FALSE(back.GetEmbedProfile());
  EXPECT_FALSE(back.GetIncludeFrames());
  EXPECT_FALSE(back.GetAutoUpdateState());
  EXPECT_EQ(back.GetLocationMethod(), 3);

  // Version 4: neither the embed-profile nor the include-frames flag.
  std::string v4 = kDefaultStream;
  v4.replace(0, 8, "00000004");
  const size_t flags = 8 * 7 + 2 * 2;  // seven longs, auto update and anti-alias
  v4.erase(flags, 4);
  LHandleStream old(LStream::kBigEndian);
  FillHex(old, v4);
  old >> changed;
  EXPECT_FALSE(changed.GetEmbedProfile());
  EXPECT_FALSE(changed.GetIncludeFrames());
  EXPECT_EQ(changed.GetPixelMode(), kImageModeCMYKColor);
  EXPECT_EQ(changed.GetOutputResolution(), 216);
  // A short record throws.
  LHandleStream cut(LStream::kBigEndian);
  FillHex(cut, std::string(kDefaultStream).substr(0, 40));
  Preferences p;
  EXPECT_THROW(cut >> p, std::exception);
}

}  // namespace

namespace {

using namespace moduletest;

// Version 5 has the embed-profile flag but not the include-frames flag: the
// flag after it is already the high-resolution preview.
TEST(PreferencesRecord, Version5ReadsEmbedProfileButNotIncludeFrames) {
  std::string v5 = kDefaultStream;
  v5.replace(0, 8, "00000005");
  const size_t embed = 8 * 7 + 2 * 2;  // seven longs, auto update and anti-alias
  v5.replace(embed, 8, "000100");       // embed off, high-resolution preview on, RGB layers off
  Preferences p;
  p.SetIncludeFrames(false);
  LHandleStream s(LStream::kBigEndian);
  FillHex(s, v5);
  s >> p;
  EXPECT_FALSE(p.GetEmbedProfile());
  EXPECT_FALSE(p.GetIncludeFrames());
  EXPECT_TRUE(p.GetPreviewHiResData());
  EXPECT_FALSE(p.GetBuildRGBLayers());
  EXPECT_EQ(p.GetCreatorName(), "Adobe Photoshop");
  EXPECT_EQ(p.GetLocationMethod(), 1);
}

TEST(PreferencesRecord, DelayTruncatesTowardZero) {
  Preferences p;
  p.SetDelay(90.9);
  EXPECT_EQ(p.GetDelay(), 90);
  p.SetDelay(-2.7);
  EXPECT_EQ(p.GetDelay(), -2);
}

}  // namespace

namespace {

using namespace moduletest;

// A later version is read as version 6: both late flags are there.
TEST(PreferencesRecord, ALaterVersionReadsAsVersion6) {
  std::string v9 = kDefaultStream;
  v9.replace(0, 8, "00000009");
  const size_t embed = 8 * 7 + 2 * 2;
  v9.replace(embed, 8, "00000101");  // embed off, frames off, high-resolution on, RGB layers on
  Preferences p;
  LHandleStream s(LStream::kBigEndian);
  FillHex(s, v9);
  s >> p;
  EXPECT_FALSE(p.GetEmbedProfile());
  EXPECT_FALSE(p.GetIncludeFrames());
  EXPECT_TRUE(p.GetPreviewHiResData());
  EXPECT_TRUE(p.GetBuildRGBLayers());
  EXPECT_EQ(p.GetLocationMethod(), 1);
}

}  // namespace
