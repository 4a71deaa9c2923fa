// Pictures stored as resources: the picture written through the framework
// lands in a resource of the chosen resource file, where the QuickDraw
// stand-in plays it to the source pixels and ImageMagick reads it (given the
// preamble of a file); the scratch file goes, the current resource file
// comes back, and a resource file that cannot take the picture is refused.
#include <memory>

#include "ImageFileTestSupport.h"
#include "common/GraphicsWorld.h"
#include "common/OutsideTools.h"
#include "imagefiles/CPictResourceFile.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"

using namespace imagefiles_test;

namespace {

// Creates the file only if the path does not exist yet, so the same call serves to make a resource
// file and later to open it again with another permission. A failure shows as kResFileNotOpened,
// which callers check before going on.
ResFileRefNum MakeResourceFile(const std::string& path, SInt8 permission) {
  FSSpec spec;
  tbfiles::PathToSpec(path, &spec);
  if (::access(path.c_str(), F_OK) != 0) FSpCreateResFile(&spec, 'ZVG3', 'rsrc', 0);
  return FSpOpenResFile(&spec, permission);
}

// Copies the data out of the handle, so the bytes outlive the release of the resource and the
// closing of its file.
std::vector<unsigned char> Bytes(Handle h) {
  return std::vector<unsigned char>(reinterpret_cast<unsigned char*>(*h),
                                    reinterpret_cast<unsigned char*>(*h) + GetHandleSize(h));
}

// Packs the three samples as 0xRRGGBB, the form in which PlayPicture returns pixels: samples 0x12,
// 0x34 and 0x56 give 0x123456.
UInt32 Expected(SInt32 x, SInt32 y) {
  return UInt32(Smooth(x, y, 0)) << 16 | UInt32(Smooth(x, y, 1)) << 8 | Smooth(x, y, 2);
}

}  // namespace

TEST(PICTResource, PictureStoredAsAResource) {
  TempDir dir;
  const std::string resPath = dir.File("pictures.rsrc");
  const ResFileRefNum ref = MakeResourceFile(resPath, fsRdWrPerm);
  ASSERT_NE(ref, kResFileNotOpened);
  const ResFileRefNum before = CurResFile();
  // Both sizes stay below 256, so the header check further down can write each as a zero byte and
  // a low byte.
  const SInt32 w = 70, h = 9;
  SourceEngine source(Describe(kImageModeRGBColor, w, h, 3, 8, true));
  source.value = [](SInt32 x, SInt32 y, SInt32 c) { return Smooth(x, y, c); };
  std::string scratch;
  {
    CPictResourceFile picture(128, 'PICT');
    picture.SetResourceFile(ref);
    picture.SetEmbedProfiles(false);
    CFileSpec spec;
    picture.GetFileSpec(spec);
    // The path has to be taken while the picture is open: the scratch file exists even before
    // Create, and Close removes it.
    ASSERT_EQ(noErr, tbfiles::SpecToPath(spec, &scratch));
    EXPECT_EQ(0, ::access(scratch.c_str(), F_OK));
    picture.Create(source);
    picture.Close();
    EXPECT_NE(0, ::access(scratch.c_str(), F_OK)) << "the scratch file stays";
  }
  EXPECT_EQ(before, CurResFile());
  CloseResFile(ref);

  // Opened again, the file holds the picture.
  const ResFileRefNum again = MakeResourceFile(resPath, fsRdPerm);
  ASSERT_NE(again, kResFileNotOpened);
  UseResFile(again);
  // Get1Resource searches the current resource file alone, hence the UseResFile before it; a
  // picture 128 in another open file cannot satisfy the test.
  Handle stored = Get1Resource('PICT', 128);
  ASSERT_NE(nullptr, stored);
  const std::vector<unsigned char> bytes = Bytes(stored);
  // A version-2 picture: size word, frame 0, 0, h, w, then 0011 02FF.
  ASSERT_GT(bytes.size(), 14u);
  EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 0, 0, h, 0, w, 0x00, 0x11, 0x02, 0xFF}),
            std::vector<unsigned char>(bytes.begin() + 2, bytes.begin() + 14));
  // The size word keeps just the low 16 bits of the length, so both sides are cut to 16 bits; a
  // picture of 70000 bytes would carry 4464.
  EXPECT_EQ(UInt16(bytes.size()), UInt16(bytes[0] << 8 | bytes[1]));
  const Rect frame = {0, 0, SInt16(h), SInt16(w)};
  const auto played = testsupport::PlayPicture(reinterpret_cast<PicHandle>(stored), frame);
  ASSERT_EQ(size_t(w * h), played.size());
  SInt32 wrong = 0;
  for (SInt32 y = 0; y < h; ++y)
    for (SInt32 x = 0; x < w; ++x) wrong += played[size_t(y * w + x)] != Expected(x, y);
  EXPECT_EQ(0, wrong) << "played back";
  ReleaseResource(stored);
  CloseResFile(again);
  // Read as a picture image file from the resource's bytes.
  std::vector<unsigned char> copy = bytes;
  // The stream begins at the size word, as a resource has no 512-byte preamble to skip.
  LDataStream stream(copy.data(), SInt32(copy.size()), LStream::kBigEndian);
  CPictFile scanned(&stream);
  scanned.Open();
  EXPECT_EQ(w, scanned.width());
  EXPECT_EQ(h, scanned.height());
  EXPECT_EQ(kImageModeRGBColor, scanned.mode());
  UseResFile(before);

  if (testsupport::UseTool("convert")) {
    // A picture file has 512 bytes ahead of the size word, which the resource lacks; zeros stand
    // in for them.
    std::vector<unsigned char> file(512, 0);
    file.insert(file.end(), bytes.begin(), bytes.end());
    WriteAll(dir.File("r.pict"), file);
    std::string out;
    ASSERT_EQ(0, RunTool({"convert", "pict:" + dir.File("r.pict"), "-depth", "8", "rgb:" + dir.File("r.rgb")}, &out))
        << out;
    const auto rgb = ReadAll(dir.File("r.rgb"));
    ASSERT_EQ(size_t(w * h * 3), rgb.size());
    wrong = 0;
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = 0; x < w; ++x) {
        // Three bytes a pixel, row by row: pixel x 2, y 1 is at (70 + 2) * 3 = 216.
        const size_t at = size_t((y * w + x) * 3);
        wrong += (UInt32(rgb[at]) << 16 | UInt32(rgb[at + 1]) << 8 | rgb[at + 2]) != Expected(x, y);
      }
    EXPECT_EQ(0, wrong) << "ImageMagick";
  }
}

TEST(PICTResource, RefusalsLeaveNoResourceAndNoScratchFile) {
  TempDir dir;
  const std::string resPath = dir.File("readonly.rsrc");
  ResFileRefNum ref = MakeResourceFile(resPath, fsRdWrPerm);
  ASSERT_NE(ref, kResFileNotOpened);
  CloseResFile(ref);
  // The file exists by now, so this call just opens it, this time for reading only.
  ref = MakeResourceFile(resPath, fsRdPerm);
  ASSERT_NE(ref, kResFileNotOpened);
  const ResFileRefNum before = CurResFile();
  SourceEngine source(Describe(kImageModeGrayScale, 9, 4, 1, 8, false));
  // The largest sample is 8 * 20 + 3 = 163, so none wraps in a byte.
  source.value = [](SInt32 x, SInt32 y, SInt32) { return static_cast<unsigned char>(x * 20 + y); };
  std::string scratch;
  {
    CPictResourceFile picture(200, 'PICT');
    picture.SetResourceFile(ref);
    picture.SetEmbedProfiles(false);
    CFileSpec spec;
    picture.GetFileSpec(spec);
    ASSERT_EQ(noErr, tbfiles::SpecToPath(spec, &scratch));
    try {
      // The refusal comes from within Create, at the trailer, so Close is never reached here.
      picture.Create(source);
      ADD_FAILURE() << "a read-only resource file took the picture";
    } catch (const CException& e) {
      EXPECT_STREQ("CPictResourceFile::WriteTrailer", e.what());
      EXPECT_EQ(-20, e.error());
    }
    try {
      // This overload is refused whatever the resource file allows, with its own message and
      // error.
      picture.Create(72.0, kImageModeRGBColor, 10, 10, 0);
      ADD_FAILURE() << "Create from a description";
    } catch (const CException& e) {
      EXPECT_STREQ("CPictResourceFile::Create currently unimplemented", e.what());
      EXPECT_EQ(-1, e.error());
    }
  }
  // Checked after the block because, without a Close, the scratch file need only be gone once the
  // picture object is destroyed.
  EXPECT_NE(0, ::access(scratch.c_str(), F_OK));
  EXPECT_EQ(before, CurResFile());
  UseResFile(ref);
  // With the read-only file made current, a null handle shows that the refused picture left no
  // resource 200 behind.
  EXPECT_EQ(nullptr, Get1Resource('PICT', 200));
  UseResFile(before);
  CloseResFile(ref);
}
