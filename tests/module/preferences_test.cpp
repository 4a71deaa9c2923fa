// The preferences record: its defaults and its 'PREF' stream (version 6),
// with the bytes written out by hand from the record's layout, and older
// versions that lack the last flags.

#include <gtest/gtest.h>

#include "ModuleTestSupport.h"
#include "foundation/CFileSpec.h"
#include "foundation/LHandleStream.h"
#include "module/ui/Preferences.h"

namespace {

using namespace moduletest;

// 'TIFF' and '8BIM' as they lie in memory: 54494646 and 3842494d in reading order.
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
    "4d494238"                  // creator: bytes 38 42 49 4d reversed by the big-endian long
    "46464954"                  // type
    "00000001"                  // ask where to save
    "00000000";                 // location path, filled in below

TEST(PreferencesRecord, DefaultsStreamAsVersion6) {
  const Preferences p;
  LHandleStream s(LStream::kBigEndian);
  s << p;
  // The location is the full path of an empty file specification (the
  // default folder): its length and bytes end the stream.
  const std::string path = CFileSpec().GetFullPath();
  LHandleStream tail(LStream::kBigEndian);
  tail << path;
  const std::string head(kDefaultStream);
  EXPECT_EQ(Hex(s), head.substr(0, head.size() - 8) + Hex(tail));
}

// A stored mode other than grey, RGB and CMYK, or a resolution of 0, keeps
// what was held; a record cut short changes nothing.
TEST(PreferencesRecord, BadModesAndResolutionsAndShortRecordsKeepTheHeldValues) {
  std::string bad = kDefaultStream;
  bad.replace(16, 8, "00000063");  // mode 99
  bad.replace(24, 8, "00000000");  // preview 0 dpi
  bad.replace(32, 8, "ffffff00");  // output -256 dpi
  Preferences p;
  p.SetPixelMode(kImageModeRGBColor);
  p.SetPreviewResolution(96);
  p.SetOutputResolution(300);
  LHandleStream s(LStream::kBigEndian);
  FillHex(s, bad);
  s >> p;
  EXPECT_EQ(p.GetPixelMode(), kImageModeRGBColor);
  EXPECT_EQ(p.GetPreviewResolution(), 96);
  EXPECT_EQ(p.GetOutputResolution(), 300);
  EXPECT_EQ(p.GetThumbNailSize(), 85);  // the rest is read

  Preferences q;
  q.SetDelay(30);
  LHandleStream cut(LStream::kBigEndian);
  FillHex(cut, std::string(kDefaultStream).substr(0, 8 * 5));  // ends inside the profile name
  EXPECT_ANY_THROW(cut >> q);
  EXPECT_EQ(q.GetDelay(), 30);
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
