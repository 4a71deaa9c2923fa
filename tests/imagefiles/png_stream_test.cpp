// The PNG reading stream over PNG files laid out by tests/imagefiles/pngs.py
// (zlib for the image data, the format's CRCs): the signature and the
// chunks before the image data are read through the stream, giving the
// width and height the file states (and ImageMagick decodes from it), and
// leaving the stream just past the first image-data chunk's length and
// type, from where the stream's own reads go on.  Damaged files are refused
// with the stream's error, each read failure reported without leaving an
// exception caught behind, and no length a chunk states (up to 2 GB)
// allocated.

#include <gtest/gtest.h>

#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "ImageFileTestSupport.h"
#include "common/OutsideTools.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "imagefiles/Inflater.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PNG_STREAM_TEST_WATCHES_ALLOCATIONS 1
#include <sanitizer/allocator_interface.h>

#include <atomic>
#endif
#endif

namespace png_stream_test {
namespace {

#ifdef PNG_STREAM_TEST_WATCHES_ALLOCATIONS
// The largest block allocated while watching, from the sanitizer's hook.
std::atomic<bool> gWatchingAllocations{false};
std::atomic<size_t> gLargestAllocation{0};

void NoteAllocation(const volatile void*, size_t size) {
  if (!gWatchingAllocations) return;
  size_t largest = gLargestAllocation;
  while (size > largest && !gLargestAllocation.compare_exchange_weak(largest, size)) {
  }
}
void NoteFree(const volatile void*) {}

// Watches the allocations of its lifetime (the test tree is built with
// AddressSanitizer, whose hooks see every block, libpng's included).
class AllocationWatch {
public:
  AllocationWatch() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(NoteAllocation, NoteFree) != 0;
    EXPECT_TRUE(installed);
    gLargestAllocation = 0;
    gWatchingAllocations = true;
  }
  ~AllocationWatch() { gWatchingAllocations = false; }
  size_t Largest() const { return gLargestAllocation; }
};
#endif

struct GoodPNG {
  std::string name;
  UInt32 width = 0, height = 0;
  SInt32 mark = 0, firstDataLength = 0;
};

struct PNGFiles {
  std::vector<GoodPNG> good;
  std::vector<std::string> damaged;
};

// Has the script write its files into `folder` and reads its table.
bool WritePNGs(const std::string& folder, PNGFiles& files) {
  std::string out;
  if (!testsupport::RunPython("import runpy,sys;sys.argv=sys.argv[1:];runpy.run_path(sys.argv[0],run_name='__main__')",
                              {KELVANE_PNGS_SCRIPT, folder}, &out))
    return false;
  std::istringstream lines(out);
  std::string kind;
  while (lines >> kind) {
    if (kind == "good") {
      GoodPNG g;
      lines >> g.name >> g.width >> g.height >> g.mark >> g.firstDataLength;
      files.good.push_back(g);
    } else {
      std::string name;
      lines >> name;
      files.damaged.push_back(name);
    }
  }
  return !files.good.empty() && !files.damaged.empty();
}

TEST(PNGStream, ReadsTheHeaderChunksThroughTheStreamAndGoesOnFromThere) {
  imagefiles_test::TempDir dir;
  PNGFiles files;
  ASSERT_TRUE(WritePNGs(dir.File(""), files));
  const bool identify = testsupport::UseTool("identify");
  for (const GoodPNG& g : files.good) {
    SCOPED_TRACE(g.name);
    const std::string path = dir.File(g.name + ".png");
    std::vector<unsigned char> bytes = imagefiles_test::ReadAll(path);
    if (identify) {
      EXPECT_EQ(testsupport::RunCapture("identify -format '%w %h' '" + path + "'"),
                std::to_string(g.width) + " " + std::to_string(g.height));
    }
    LDataStream stream(bytes.data(), SInt32(bytes.size()), LStream::kBigEndian);
    CPNGStream png(stream);
    EXPECT_EQ(png.GetWidth(), g.width);
    EXPECT_EQ(png.GetHeight(), g.height);
    EXPECT_EQ(SInt32(stream.GetMarker()), g.mark);
    // The stream's own reads take the bytes where libpng left off: the
    // first image-data chunk's data.
    std::vector<unsigned char> data(size_t(g.firstDataLength));
    png.ReadData(data.data(), g.firstDataLength);
    EXPECT_EQ(data, std::vector<unsigned char>(bytes.begin() + g.mark, bytes.begin() + g.mark + g.firstDataLength));
  }
}

TEST(PNGStream, DamagedFilesAreRefusedWithTheStreamsError) {
  imagefiles_test::TempDir dir;
  PNGFiles files;
  ASSERT_TRUE(WritePNGs(dir.File(""), files));
  for (const std::string& name : files.damaged) {
    SCOPED_TRACE(name);
    std::vector<unsigned char> bytes = imagefiles_test::ReadAll(dir.File(name + ".png"));
    // One byte past the file that the stream never lets libpng see.
    bytes.push_back(0);
    LDataStream stream(bytes.data(), SInt32(bytes.size() - 1), LStream::kBigEndian);
    std::string text;
    {
#ifdef PNG_STREAM_TEST_WATCHES_ALLOCATIONS
      AllocationWatch watch;
#endif
      try {
        CPNGStream png(stream);
        ADD_FAILURE() << "taken: " << png.GetWidth() << " x " << png.GetHeight();
      } catch (const CLoggingException& e) {
        text = e.what();
      }
#ifdef PNG_STREAM_TEST_WATCHES_ALLOCATIONS
      // A length a chunk states is not allocated: only libpng's own records
      // and buffers are.
      EXPECT_LT(watch.Largest(), size_t(1) << 20);
#endif
    }
    EXPECT_EQ(text, "CPNGStream:not a PNG stream");
    // A read that failed inside libpng left no exception caught: outside
    // any handler there is none.
    EXPECT_FALSE(std::current_exception()) << "an exception stayed caught";
  }
}

}  // namespace
}  // namespace png_stream_test
