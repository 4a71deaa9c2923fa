// The main job end to end: zpagora has the module composite the example
// poster's boxes, with the effects stored on them, into a TIFF that the
// libtiff tools judge, places it and saves the document; unusable box ids
// are skipped, and a list of only unusable ids writes nothing.  A box wider
// than a host pixel map at print resolution composites as it does at a
// screen resolution; on a terminal the job shows its progress, elsewhere
// it stays quiet.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../common/OutsideTools.h"
#include "HostTestSupport.h"
#include "hostapp/DocumentFile.h"
#include "hostapp/PictureFile.h"

using namespace hostapp;

namespace {

class MainJob : public ::testing::Test {
protected:
  // Runs zpagora composite with the arguments; answers its exit status.
  int Composite(const std::string& arguments, std::string* output = nullptr,
                const std::string& document = std::string(EXAMPLES_DIR) + "/poster.json") {
    const std::string command = std::string("ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions='") +
                                EXAMPLES_DIR + "/../tests/lsan.supp' '" + ZPAGORA_EXE + "' composite '" +
                                document + "' --bundle '" + KELVANE_BUNDLE + "' " + arguments + " 2>&1";
    int status = 0;
    const std::string out = testsupport::RunCapture(command, &status);
    if (output != nullptr) *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string File(const std::string& name) const { return folder.Path() + "/" + name; }

  hosttest::TempFolder folder;
};

// Whether the pixel is grey (equal components) and darker than `limit`.
bool DarkGrey(const PictureImage& p, UInt32 x, UInt32 y, int limit) {
  const UInt8* px = &p.rgba[(size_t(y) * p.width + x) * 4];
  return std::abs(int(px[0]) - int(px[1])) <= 2 && std::abs(int(px[1]) - int(px[2])) <= 2 && px[0] < limit;
}

TEST_F(MainJob, TheCompositeIsAValidTIFFWithTheStoredShadowAndIsPlacedInTheDocument) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("tiffinfo"), "tiffinfo");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("tiffcp"), "tiffcp");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("tiffcmp"), "tiffcmp");
  const std::string tif = File("effects.tif"), saved = File("placed.json");
  std::string log;
  ASSERT_EQ(Composite("--boxes 1,2,5,6 --dpi 72 --mode rgb --type TIFF --out '" + tif + "' --place --save '" +
                          saved + "'",
                      &log),
            0)
      << log;

  // The canvas holds the boxes' area at 72 dpi (36..401.7 x 48..498.3 pt,
  // worked out from the document) with margins for the effects, at most
  // 25 pt on each side.
  const std::string info = testsupport::RunCapture("tiffinfo '" + tif + "'");
  unsigned width = 0, height = 0;
  const size_t at = info.find("Image Width: ");
  ASSERT_NE(at, std::string::npos) << info;
  ASSERT_EQ(std::sscanf(info.c_str() + at, "Image Width: %u Image Length: %u", &width, &height), 2);
  EXPECT_GE(width, 366u);
  EXPECT_LE(width, 366u + 50u);
  EXPECT_GE(height, 451u);
  EXPECT_LE(height, 451u + 50u);
  EXPECT_NE(info.find("Resolution: 72, 72 pixels/inch"), std::string::npos) << info;
  EXPECT_NE(info.find("Bits/Sample: 8"), std::string::npos) << info;
  EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << info;
  EXPECT_NE(info.find("RGB color"), std::string::npos) << info;

  // libtiff's own rewrite of the file holds the same image.
  const std::string copy = File("copy.tif");
  int status = 0;
  testsupport::RunCapture("tiffcp '" + tif + "' '" + copy + "'", &status);
  ASSERT_EQ(status, 0);
  testsupport::RunCapture("tiffcmp '" + tif + "' '" + copy + "'", &status);
  EXPECT_EQ(status, 0);

  // The sky picture's shadow: below its bottom frame, a band of dark grey
  // (the stored colour is black) where the plain page is white.
  const PictureImage p = ReadPictureFile(tif);
  bool shadow = false;
  for (UInt32 x = p.width / 5; x < p.width * 2 / 5 && !shadow; ++x) {
    for (UInt32 y = 1; y + 8 < p.height / 2 && !shadow; ++y) {
      const UInt8* frame = &p.rgba[(size_t(y) * p.width + x) * 4];
      const bool coloured = !(frame[0] == frame[1] && frame[1] == frame[2]) || frame[0] < 100;
      if (!coloured) continue;
      int band = 0;
      for (UInt32 d = 2; d <= 8; ++d) band += DarkGrey(p, x, y + d, 235) ? 1 : 0;
      shadow = band >= 4;
    }
  }
  EXPECT_TRUE(shadow);

  // The saved document holds a new picture box showing the file.
  const Document d = ReadDocument(saved);
  bool placed = false;
  for (const auto& [id, item] : d.items)
    if (item.kind == ItemKind::Picture && item.picture.file == tif) placed = true;
  EXPECT_TRUE(placed);
}

// The mean difference of the sky picture (200 x 150 px at 72 dpi, decoded by
// libtiff) from the composite at `dpi` placed with its top-left at (ox, oy),
// over the picture's inside (4 pt clear of the frame), sampled at the centre
// of every picture pixel.
double PictureDifference(const PictureImage& sky, const PictureImage& c, double dpi, UInt32 ox, UInt32 oy) {
  const double k = dpi / 72.0;
  double sum = 0;
  SInt64 n = 0;
  for (UInt32 y = 4; y + 4 < sky.height; ++y)
    for (UInt32 x = 4; x + 4 < sky.width; ++x) {
      const UInt32 cx = ox + UInt32((x + 0.5) * k), cy = oy + UInt32((y + 0.5) * k);
      if (cx >= c.width || cy >= c.height) return 1e9;
      const UInt8* a = &sky.rgba[(size_t(y) * sky.width + x) * 4];
      const UInt8* b = &c.rgba[(size_t(cy) * c.width + cx) * 4];
      for (int i = 0; i < 3; ++i) sum += std::abs(int(a[i]) - int(b[i]));
      n += 3;
    }
  return sum / double(n);
}

TEST_F(MainJob, ThePictureOfABoxIsInTheCompositeAtEveryResolution) {
  // The sky picture lies in the composite at its place, inside its frame, at
  // 72 dpi alone and at 144 dpi (where a point is more than a pixel) beside
  // a second box (which makes the canvas wider than the picture's box).
  const PictureImage sky = ReadPictureFile(std::string(EXAMPLES_DIR) + "/sky.tif");
  ASSERT_EQ(sky.width, 200u);
  ASSERT_EQ(sky.height, 150u);
  const struct {
    const char* boxes;
    double dpi;
  } cases[] = {{"1", 72}, {"1,2", 144}};
  for (const auto& c : cases) {
    const std::string tif = File("picture.tif");
    std::string log;
    ASSERT_EQ(Composite(std::string("--boxes ") + c.boxes + " --dpi " + std::to_string(int(c.dpi)) +
                            " --mode rgb --type TIFF --out '" + tif + "'",
                        &log),
              0)
        << log;
    const PictureImage image = ReadPictureFile(tif);
    // Box 1 is the top-left box of each set: its picture starts within the
    // margins of the canvas, at most 30 pt from the top-left corner.
    double best = 1e9;
    const UInt32 reach = UInt32(30 * c.dpi / 72.0);
    for (UInt32 oy = 0; oy <= reach; ++oy)
      for (UInt32 ox = 0; ox <= reach; ++ox) best = std::min(best, PictureDifference(sky, image, c.dpi, ox, oy));
    EXPECT_LT(best, 3.0) << c.boxes << " at " << c.dpi << " dpi";
  }
}

TEST_F(MainJob, ALayeredTIFFCarriesOneLayerPerBoxEachInsideTheImage) {
  // Boxes 1 (the framed sky, 200 x 150 pt at (36, 48)) and 5 (the sun's
  // oval, 120 x 120 pt at (60, 360)) as a layered TIFF at 72 dpi: ImageMagick
  // reads the composite and one layer per box from tag 37724.  The bottom
  // layer (the sky's) is the canvas: its record is the canvas's rectangle at
  // the canvas's corner, and its opaque pixels are the sky's box where the
  // canvas puts it.  The sun's layer is its box with a pixel of margin on
  // each side, its opaque pixels 24 pt right of and 312 pt below the sky's.
  // Every layer lies inside the image.
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("identify"), "identify");
  const std::string tif = File("layers.tif");
  std::string log;
  ASSERT_EQ(Composite("--boxes 1,5 --dpi 72 --mode rgb --type TIF2 --out '" + tif + "'", &log), 0) << log;
  struct Frame {
    int w = 0, h = 0, x = 0, y = 0;
  };
  std::vector<Frame> frames;
  {
    std::istringstream in(testsupport::RunCapture("identify -format '%w %h %X %Y\\n' '" + tif + "'"));
    Frame f;
    while (in >> f.w >> f.h >> f.x >> f.y) frames.push_back(f);
  }
  ASSERT_EQ(frames.size(), 3u);
  const Frame& image = frames[0];
  // The rectangle of a layer's pixels more than half opaque, on the canvas
  // (a border of one clear pixel keeps a layer opaque to its edges from
  // being trimmed away whole).
  int status = 0;
  testsupport::RunCapture("convert '" + tif + "' -delete 0 +adjoin '" + File("layer-%d.png") + "' 2>&1", &status);
  ASSERT_EQ(status, 0);
  auto opaque = [&](size_t layer) {
    const std::string said = testsupport::RunCapture(
        "convert '" + File("layer-" + std::to_string(layer - 1) + ".png") +
        "' -alpha extract -threshold 50% -bordercolor black -border 1 -format '%@' info:");
    Frame o;
    EXPECT_EQ(std::sscanf(said.c_str(), "%dx%d+%d+%d", &o.w, &o.h, &o.x, &o.y), 4) << said;
    o.x += frames[layer].x - 1;
    o.y += frames[layer].y - 1;
    return o;
  };
  const Frame& sky = frames[1];
  const Frame& sun = frames[2];
  EXPECT_EQ(sky.x, 0);
  EXPECT_EQ(sky.y, 0);
  EXPECT_EQ(sky.w, image.w);
  EXPECT_EQ(sky.h, image.h);
  for (const Frame& f : {sky, sun}) {
    EXPECT_GE(f.x, 0);
    EXPECT_GE(f.y, 0);
    EXPECT_LE(f.x + f.w, image.w);
    EXPECT_LE(f.y + f.h, image.h);
  }
  EXPECT_EQ(sun.w, 122);
  EXPECT_EQ(sun.h, 122);
  const Frame skyBox = opaque(1), sunBox = opaque(2);
  EXPECT_NEAR(skyBox.w, 200, 2);
  EXPECT_NEAR(skyBox.h, 150, 2);
  // The sky's pixels lie where the boxes put them against the sun's.
  EXPECT_EQ(sunBox.x - skyBox.x, 24);
  EXPECT_EQ(sunBox.y - skyBox.y, 312);
  // The composite covers both boxes.
  EXPECT_GE(image.w, 200);
  EXPECT_GE(image.h, 432);
}

TEST_F(MainJob, UnusableIdsAreSkippedAndOnlyUnusableIdsWriteNothing) {
  const std::string good = File("good.tif"), none = File("none.tif");
  std::string log;
  EXPECT_EQ(Composite("--boxes 99999,1 --dpi 36 --out '" + good + "'", &log), 0) << log;
  EXPECT_TRUE(std::filesystem::exists(good));
  EXPECT_NE(Composite("--boxes 99999,99998 --dpi 36 --out '" + none + "'", &log), 0) << log;
  EXPECT_FALSE(std::filesystem::exists(none));
}

// A document of two picture boxes without pictures: a cyan strip 360 pt
// wide and 12 pt high with a black frame, and a magenta oval below its left
// end.  At 1200 dpi the strip is 6000 pixels wide, more than the 4095
// pixels a row of a host pixel map holds.
std::string WideDocument() {
  return R"({"format": "zpagora-document", "version": 1, "name": "Wide",
  "page": {"width": 432, "height": 576, "doubleSided": false},
  "colours": [{"id": 0, "name": "White", "rgb": [65535, 65535, 65535], "cmyk": [0, 0, 0, 0]},
              {"id": 1, "name": "Black", "rgb": [0, 0, 0], "cmyk": [0, 0, 0, 65535]},
              {"id": 5, "name": "Cyan", "rgb": [0, 40606, 57311], "cmyk": [65535, 0, 0, 0]},
              {"id": 6, "name": "Magenta", "rgb": [58853, 0, 32125], "cmyk": [0, 65535, 0, 0]}],
  "masters": [{"pages": [{"master": 0}], "items": []}],
  "spreads": [{"pages": [{"master": 1}], "items": [1, 2]}],
  "items": [{"id": 1, "kind": "picture", "shape": "rectangle", "bounds": [100, 36, 112, 396],
             "background": {"color": 5, "shade": 1}, "frame": {"width": 1, "color": 1, "shade": 1}},
            {"id": 2, "kind": "picture", "shape": "oval", "bounds": [116, 36, 148, 84],
             "background": {"color": 6, "shade": 1}}],
  "stories": [], "selection": [1], "view": {"scale": 1, "page": 1, "spread": 1}})";
}

TEST_F(MainJob, AStripWiderThanAHostPixelMapCompositesAsAtScreenResolution) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "convert");
  const std::string doc = File("wide.json");
  { std::ofstream(doc) << WideDocument(); }
  const std::string small = File("small.tif"), big = File("big.tif"), reduced = File("reduced.tif");
  std::string log;
  ASSERT_EQ(Composite("--boxes 1,2 --dpi 150 --out '" + small + "'", &log, doc), 0) << log;
  ASSERT_EQ(Composite("--boxes 1,2 --dpi 1200 --out '" + big + "'", &log, doc), 0) << log;
  EXPECT_EQ(log.find("Alert"), std::string::npos) << log;
  // Each composite has a pixel of margin around the boxes' area; without it
  // the print composite is eight times the screen one each way.  ImageMagick
  // takes the margins off and reduces the print composite by averaging
  // blocks of 8 x 8 pixels.
  int status = 0;
  testsupport::RunCapture("convert '" + big + "' -shave 1x1 -filter box -resize 12.5% -depth 8 '" + reduced + "'",
                          &status);
  ASSERT_EQ(status, 0);
  const PictureImage a = ReadPictureFile(small), b = ReadPictureFile(reduced), whole = ReadPictureFile(big);
  ASSERT_GE(a.width, 3u);
  ASSERT_GE(a.height, 3u);
  EXPECT_NEAR(double(whole.width - 2), 8.0 * (a.width - 2), 8.0);
  EXPECT_NEAR(double(whole.height - 2), 8.0 * (a.height - 2), 8.0);
  const UInt32 w = std::min(a.width - 2, b.width), h = std::min(a.height - 2, b.height);
  ASSERT_GE(w + 8, a.width - 2);
  ASSERT_GE(h + 8, a.height - 2);
  // The two agree but for the edges of the shapes.
  double sum = 0;
  for (UInt32 y = 0; y < h; ++y)
    for (UInt32 x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        sum += std::abs(int(a.rgba[(size_t(y + 1) * a.width + x + 1) * 4 + c]) - int(b.rgba[(size_t(y) * b.width + x) * 4 + c]));
  EXPECT_LT(sum / (3.0 * w * h), 4.0);
  // The strip is cyan from end to end (inside its frame), at both its ends
  // and in its middle; the oval is magenta at its centre.  At 150 dpi a point
  // is 150 / 72 pixels; the composite starts at the strip's top-left.
  const double k = 150.0 / 72.0;
  auto at = [&](const PictureImage& p, double xPoints, double yPoints, int c) {
    return int(p.rgba[(size_t(std::lround(yPoints * k)) * p.width + size_t(std::lround(xPoints * k))) * 4 + c]);
  };
  for (double x : {4.0, 180.0, 356.0}) {
    EXPECT_LT(at(b, x, 6, 0), 40) << x;
    EXPECT_GT(at(b, x, 6, 1), 120) << x;
    EXPECT_GT(at(b, x, 6, 2), 180) << x;
  }
  EXPECT_GT(at(b, 24, 32, 0), 180);
  EXPECT_LT(at(b, 24, 32, 1), 40);
}

// The text as one word of the shell.
std::string ShellQuote(const std::string& text) {
  std::string q = "'";
  for (char ch : text) {
    if (ch == '\'') q += "'\\''";
    else q += ch;
  }
  return q + "'";
}

// Runs zpagora composite on a pseudo-terminal (python3's pty), or on a pipe;
// answers what it wrote to its standard error stream.
std::string ProgressOutput(const std::string& arguments, bool terminal, int* status) {
  const std::string zpagora = std::string("ASAN_OPTIONS=detect_leaks=0 '") + ZPAGORA_EXE + "' composite '" +
                              EXAMPLES_DIR + "/poster.json' --bundle '" + KELVANE_BUNDLE + "' " + arguments;
  if (!terminal) return testsupport::RunCapture(zpagora + " 2>&1 >/dev/null", status);
  // The child's standard error is the terminal; its standard output goes
  // to /dev/null, so what comes back through the terminal is the bar.
  const std::string script =
      "import os, pty, sys\n"
      "pid, fd = pty.fork()\n"
      "if pid == 0:\n"
      "    os.execvp('sh', ['sh', '-c', sys.argv[1] + ' >/dev/null'])\n"
      "out = b''\n"
      "while True:\n"
      "    try:\n"
      "        data = os.read(fd, 65536)\n"
      "    except OSError:\n"
      "        break\n"
      "    if not data:\n"
      "        break\n"
      "    out += data\n"
      "_, st = os.waitpid(pid, 0)\n"
      "sys.stdout.buffer.write(out)\n"
      "sys.exit(os.waitstatus_to_exitcode(st))\n";
  return testsupport::RunCapture("python3 -c " + ShellQuote(script) + " " + ShellQuote(zpagora), status);
}

TEST_F(MainJob, OnATerminalTheJobShowsItsProgressAndItsEndElsewhereNothing) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("python3"), "python3");
  // The published function shows its progress from the start of the work.
  const std::string tif = File("progress.tif");
  int status = -1;
  const std::string shown = ProgressOutput("--boxes 1,2,5,6 --dpi 150 --out '" + tif + "'", true, &status);
  EXPECT_EQ(status, 0) << shown;
  // The bar is drawn over and over on one line, with the dialog's texts,
  // the share done and the task under way, and drawn full at the end.
  EXPECT_NE(shown.find("Adding layers\u2026 ["), std::string::npos) << shown;
  EXPECT_NE(shown.find("Saving the image\u2026 ["), std::string::npos) << shown;
  EXPECT_NE(shown.find("#] 100%"), std::string::npos) << shown;
  EXPECT_NE(shown.find("task "), std::string::npos) << shown;
  EXPECT_NE(shown.find("done"), std::string::npos) << shown;
  EXPECT_NE(shown.find('\r'), std::string::npos) << shown;
  // Off a terminal: not a byte on the error stream, and the same file.
  const std::string quiet = ProgressOutput("--boxes 1,2,5,6 --dpi 150 --out '" + tif + "'", false, &status);
  EXPECT_EQ(status, 0) << quiet;
  EXPECT_EQ(quiet, "");
  EXPECT_TRUE(std::filesystem::exists(tif));
}

}  // namespace

namespace {

TEST_F(MainJob, ACMYKPICTIsRefusedWithTheReason) {
  const std::string pict = File("cmyk.pict");
  std::string log;
  EXPECT_NE(Composite("--boxes 1 --dpi 36 --mode cmyk --type PICT --out '" + pict + "'", &log), 0) << log;
  EXPECT_NE(log.find("PICT"), std::string::npos) << log;
  EXPECT_NE(log.find("CMYK"), std::string::npos) << log;
  EXPECT_EQ(log.find("no image was written"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(pict));
  // Grey is one of the two a PICT holds.
  const std::string grey = File("grey.pict");
  EXPECT_EQ(Composite("--boxes 1 --dpi 36 --mode grey --type PICT --out '" + grey + "'", &log), 0) << log;
  EXPECT_TRUE(std::filesystem::exists(grey));
}

}  // namespace
