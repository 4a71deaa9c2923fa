// The region work of the PICT scan, counted instead of timed.  The scan may
// do as much region work as the picture's bytes allow: 768 KiB of region
// data, and 128 bytes more for each byte of the picture (from its size word
// on).  What its region work came to (CPictFile::GetRegionWorkDone: the
// inversion points of the outlines it recorded and the bytes of every
// region it made, which the scan counts apart from its own estimates) must
// stay within that figure, written here as the contract, for every picture
// of the scan's fuzz corpus (the hostile pictures that once took seconds
// among them) and for the pictures of the scan's benchmark
// (bench/pict_scan_bench.cpp: polygons and framed ovals across the whole
// plane from a small frame, and polygons inside it).  A scan without its
// limit passes that figure on a dozen of the hostile ones and runs for many
// minutes: the scan is stopped as soon as it passes the figure, so that
// such a scan fails in seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/CException.h"
#include "foundation/CRegion.h"
#include "foundation/LDataStream.h"
#include "imagefiles/CPictFile.h"
#include "toolbox/Memory.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

#include "PictScanPictures.h"

namespace pictscanwork {

using Bytes = std::vector<unsigned char>;

// The region work a picture of `bytes` bytes may cost.
SInt64 AllowedWork(size_t bytes) { return 768 * 1024 + 128 * SInt64(bytes); }

// The region work the scan of a picture (as a picture handle holds it)
// came to, the scan stopped once past `stop` (negative: never); a picture
// the reader refuses counts what was done until then.
SInt64 WorkOf(const Bytes& bytes, SInt64 stop) {
  LDataStream stream(const_cast<unsigned char*>(bytes.data()), SInt32(bytes.size()), LStream::kBigEndian);
  CPictFile file(&stream);
  file.StopRegionWorkPast(stop);
  SPixelInfo info;
  try {
    file.ReadHeader(info);
  } catch (const CException&) {
  }
  return file.GetRegionWorkDone();
}

// The region work of a picture, the scan stopped once past what its bytes
// allow.
SInt64 BoundedWorkOf(const Bytes& bytes) { return WorkOf(bytes, AllowedWork(bytes.size())); }

// A picture of 50 x 60 at 72 dpi with a clip of its frame (the head of the
// benchmark's pictures), its opcodes added by the caller.
struct FramePicture : pictscanpictures::PictBytes {
  FramePicture() { pictscanpictures::Head(*this); }
};

class PictScanWork : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

TEST_F(PictScanWork, EveryCorpusPictureStaysWithinWhatItsBytesAllow) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(KELVANE_TEST_DATA) / "../../fuzz/corpus/pict_scan";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  int hostile = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_LE(BoundedWorkOf(bytes), AllowedWork(bytes.size())) << bytes.size() << " bytes";
    if (file.filename().string().rfind("regress-", 0) == 0) ++hostile;
  }
  // The pictures that once took long are there to be scanned.
  EXPECT_GE(hostile, 10) << folder;
}

TEST_F(PictScanWork, TheBenchmarkPicturesStayWithinWhatTheirBytesAllow) {
  const struct {
    const char* name;
    Bytes bytes;
  } pictures[] = {
      {"one polygon across the plane", pictscanpictures::Picture(1, 55, true)},
      {"256 polygons across the plane", pictscanpictures::Picture(256, 55, true)},
      {"one polygon inside the frame", pictscanpictures::Picture(1, 55, false)},
      {"256 polygons inside the frame", pictscanpictures::Picture(256, 55, false)},
      {"one oval as large as the plane", pictscanpictures::Ovals(1)},
      {"100 ovals as large as the plane", pictscanpictures::Ovals(100)},
  };
  for (const auto& picture : pictures) {
    SCOPED_TRACE(picture.name);
    EXPECT_LE(BoundedWorkOf(picture.bytes), AllowedWork(picture.bytes.size())) << picture.bytes.size() << " bytes";
  }
}

TEST_F(PictScanWork, TheCountIsTheRegionDataTheScanMade) {
  // Nothing drawn: no region work.
  FramePicture empty;
  empty.w16(0x00FF);
  EXPECT_EQ(0, WorkOf(empty.b, -1));

  // Two framed ovals after the clip opcode: each outline is recorded; the
  // first replaces the (empty) content region, as a shape after the first
  // clip does, the second is united with it.  The count is the bytes of
  // the two ovals' regions and of their union, as the stand-in makes them
  // by itself.
  const Rect ovals[] = {{-300, -200, 700, 900}, {100, 400, 1500, 1300}};
  GWorldPtr world = nullptr;
  const Rect one = {0, 0, 1, 1};
  ASSERT_EQ(noErr, NewGWorld(&world, 1, &one, nullptr, nullptr, 0));
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  GetGWorld(&savedPort, &savedDevice);
  SetGWorld(world, nullptr);
  auto bytesOf = [](RgnHandle rgn) { return SInt64(GetHandleSize(reinterpret_cast<Handle>(rgn))); };
  RgnHandle rgns[2] = {NewRgn(), NewRgn()};
  for (int i = 0; i < 2; ++i) {
    OpenRgn();
    FrameOval(&ovals[i]);
    CloseRgn(rgns[i]);
  }
  RgnHandle both = NewRgn();
  UnionRgn(rgns[0], rgns[1], both);
  const SInt64 expected = bytesOf(rgns[0]) + bytesOf(rgns[1]) + bytesOf(both);
  for (RgnHandle rgn : {rgns[0], rgns[1], both}) DisposeRgn(rgn);
  SetGWorld(savedPort, savedDevice);
  DisposeGWorld(world);
  ASSERT_GT(expected, 10000);

  FramePicture p;
  for (const Rect& r : ovals) {
    p.w16(0x0050);
    p.rect(r.top, r.left, r.bottom, r.right);
  }
  p.w16(0x00FF);
  EXPECT_EQ(expected, WorkOf(p.b, -1));
  // Stopped short of it, the scan ends at the first count past the stop.
  const SInt64 stopped = WorkOf(p.b, expected - 1);
  EXPECT_GT(stopped, expected - 1);
  EXPECT_LE(stopped, expected);

  // A painted rectangle as a polygon inside the clip: its two upright edges
  // are one step each (two inversion points of 8 bytes), and the outline's
  // region, a rectangle, takes 10 bytes, cut to the clip 10 again.
  FramePicture q;
  q.w16(0x0071);
  q.w16(10 + 4 * 4);
  q.rect(10, 10, 30, 40);
  for (SInt32 v : {10, 10, 10, 40, 30, 40, 30, 10}) q.w16(v);
  q.w16(0x00FF);
  EXPECT_EQ(2 * 16 + 10 + 10, WorkOf(q.b, -1));
}

}  // namespace pictscanwork
