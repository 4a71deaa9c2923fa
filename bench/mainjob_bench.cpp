// The main job at print resolution: zpagora composites the example poster's
// boxes 1, 2, 5 and 6 with their stored effects into an uncompressed TIFF at
// 300, 1200 and 2400 dpi, on one thread and on four, each run a process of
// its own; beside it, in the same run, a libvips chain composites the same
// boxes from their rendered layers (the host's rendering of each box, with
// its coverage as alpha): each layer's alpha blurred into a shadow, offset,
// all composited over white and written as an uncompressed TIFF, also a
// process of its own (this program started again).
//
// Counters: Mpx/s (pixels of the written image per second of the process's
// wall time), peak_MiB (the process's largest resident set), cpu_s (its user
// and system time).  The context names the hardware threads and the load
// average when the run began: on a machine that is busy with other work the
// wall times of the many-thread runs say little, the CPU times more.
//
// A photograph in a box: one picture box of 216 x 288 pt showing a camera
// photograph made here (deterministic: PhotoRows.h), a 12 MP JPEG and a
// 12 MP LZW TIFF of 4000 x 3000 pixels at 300 dpi shown at 30 %, and a
// 24 MP JPEG of 6000 x 4000 at 300 dpi shown at 20 % (the same width on the
// page), composited by zpagora at 150 and 300 dpi on one thread; in the
// same run, before it, the host's drawing of the box at the same resolution
// (zpagora render), the composite's reference.  Counters beside the main
// job's: host_s and host_cpu_s (the drawing's wall and CPU time), x_host
// and x_host_cpu (the composite's over the drawing's: at most 1.5 is the
// goal), x_12MP and x_12MP_cpu for the 24 MP photograph (its composite's
// over the 12 MP JPEG's at the same resolution: at most 1.3), host_MiB (the
// drawing's peak memory).  On a busy machine the CPU ratios say more.
//
// Not run by scripts/demo:  build/release/bench/mainjob_bench
// (TMPDIR=/dev/shm/... keeps its files off a small disk).
// scripts/ab-bench compares a case with another commit's, in alternating
// pairs on one core.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "PhotoRows.h"
#include "hostapp/DocumentFile.h"
#include "hostapp/Render.h"

extern char** environ;

namespace {

const int kBoxes[] = {1, 2, 5, 6};
// The shadow of the peer: a blur of 8 pt, offset 6 pt right and down, 75 %.
constexpr double kShadowBlurPoints = 8.0, kShadowOffsetPoints = 6.0, kShadowOpacity = 0.75;

// The run's files, in a folder of its own that main removes at the end.
std::string gFolder;

const std::string& Folder() {
  if (gFolder.empty()) {
    // In TMPDIR when it is set (zpagora keeps its own temporary files
    // there too), else in /tmp: at 2400 dpi the run needs a few gigabytes.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/mainjob_benchXXXXXX";
    const char* made = mkdtemp(pattern.data());
    gFolder = made ? made : "";
  }
  return gFolder;
}

struct Run {
  bool ok = false;
  double wall = 0, cpu = 0, peakMiB = 0;
};

// Runs the program with the arguments and THREADS in its environment
// (KELVANE_THREADS for zpagora); its wall time, CPU time and peak memory.
Run Spawn(const std::vector<std::string>& args, int threads) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "KELVANE_THREADS=", 16) != 0) env.emplace_back(*e);
  env.push_back("KELVANE_THREADS=" + std::to_string(threads));
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  Run run;
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peakMiB = double(usage.ru_maxrss) / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

double TIFFMegapixels(const std::string& path) {
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (t == nullptr) return 0;
  uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFClose(t);
  return double(w) * double(h) / 1e6;
}

void Report(benchmark::State& state, const Run& run, double megapixels) {
  state.SetIterationTime(run.wall);
  state.counters["Mpx/s"] = benchmark::Counter(run.wall > 0 ? megapixels / run.wall : 0);
  state.counters["peak_MiB"] = benchmark::Counter(run.peakMiB);
  state.counters["cpu_s"] = benchmark::Counter(run.cpu);
  state.counters["Mpx"] = benchmark::Counter(megapixels);
}

void BM_MainJob(benchmark::State& state) {
  const int dpi = int(state.range(0)), threads = int(state.range(1));
  const std::string out = Folder() + "/job" + std::to_string(dpi) + ".tif";
  Run run;
  for (auto _ : state) {
    std::filesystem::remove(out);
    run = Spawn({ZPAGORA_EXE, "composite", EXAMPLES_DIR "/poster.json", "--boxes", "1,2,5,6", "--dpi",
                 std::to_string(dpi), "--type", "TIFF", "--out", out, "--bundle", KELVANE_BUNDLE},
                threads);
    if (!run.ok) {
      state.SkipWithError("zpagora failed");
      return;
    }
  }
  Report(state, run, TIFFMegapixels(out));
  // A print-resolution image is hundreds of megabytes: it goes at once.
  std::filesystem::remove(out);
}

// ---- The libvips chain ------------------------------------------------------------

// Where each box's layer lies on the canvas (pixels) and its file.
struct Layer {
  std::string file;
  int x = 0, y = 0;
};

struct Canvas {
  int width = 0, height = 0;
  std::vector<Layer> layers;
};

// The boxes rendered by the host with their coverage as alpha, as libvips
// files (mapped when read, so that the chain's time is its own), placed on
// a canvas of the boxes' area with a margin for the shadows.
std::string ListFile(int dpi) { return Folder() + "/layers" + std::to_string(dpi) + ".txt"; }

Canvas ReadList(const std::string& list);

Canvas Prepare(int dpi) {
  const std::string list = ListFile(dpi);
  Canvas c = ReadList(list);
  if (!c.layers.empty()) return c;
  // Only one resolution's layers are kept: at print resolutions they are
  // hundreds of megabytes.
  for (int other : {300, 1200, 2400}) {
    if (other == dpi) continue;
    for (const Layer& l : ReadList(ListFile(other)).layers) std::filesystem::remove(l.file);
    std::filesystem::remove(ListFile(other));
  }
  const hostapp::Document doc = hostapp::ReadDocument(EXAMPLES_DIR "/poster.json");
  const double k = dpi / 72.0;
  const double margin = 2 * (kShadowBlurPoints + kShadowOffsetPoints);
  hostapp::RectD area{1e9, 1e9, -1e9, -1e9};
  for (int box : kBoxes) {
    const hostapp::RectD b = doc.VisualBounds(box);
    area = {std::min(area.top, b.top), std::min(area.left, b.left), std::max(area.bottom, b.bottom),
            std::max(area.right, b.right)};
  }
  c.width = int(std::ceil((area.Width() + 2 * margin) * k));
  c.height = int(std::ceil((area.Height() + 2 * margin) * k));
  hostapp::Renderer renderer(doc);
  hostapp::RenderOptions options;
  options.whiteBackground = false;
  for (int box : kBoxes) {
    const hostapp::RectD b = renderer.ItemArea(box);
    SInt32 w = 0, h = 0;
    renderer.ItemPixelSize(box, k, &w, &h);
    const hostapp::PixelMap map =
        renderer.RenderItemBanded(box, k, std::max(1, int(SInt64(w) * h * 4 / (64 << 20)) + 1), options);
    // A R G B to R G B A.
    std::vector<unsigned char> rgba(size_t(map.width) * size_t(map.height) * 4);
    for (SInt32 y = 0; y < map.height; ++y)
      for (SInt32 x = 0; x < map.width; ++x) {
        const UInt8* p = map.Pixel(x, y);
        unsigned char* o = &rgba[(size_t(y) * size_t(map.width) + size_t(x)) * 4];
        o[0] = p[1];
        o[1] = p[2];
        o[2] = p[3];
        o[3] = p[0];
      }
    VipsImage* image =
        vips_image_new_from_memory(rgba.data(), rgba.size(), map.width, map.height, 4, VIPS_FORMAT_UCHAR);
    Layer l;
    l.file = Folder() + "/box" + std::to_string(box) + "_" + std::to_string(dpi) + ".v";
    l.x = int(std::lround((b.left - area.left + margin) * k));
    l.y = int(std::lround((b.top - area.top + margin) * k));
    if (image == nullptr || vips_image_write_to_file(image, l.file.c_str(), nullptr) != 0) {
      if (image) g_object_unref(image);
      return Canvas{};
    }
    g_object_unref(image);
    c.layers.push_back(l);
  }
  std::ofstream outList(list);
  outList << c.width << ' ' << c.height << '\n';
  for (const Layer& l : c.layers) outList << l.file << ' ' << l.x << ' ' << l.y << '\n';
  return c;
}

// The canvas and layers a Prepare listed in `list`.
Canvas ReadList(const std::string& list) {
  Canvas c;
  std::ifstream in(list);
  if (!(in >> c.width >> c.height)) return Canvas{};
  Layer l;
  while (in >> l.file >> l.x >> l.y) c.layers.push_back(l);
  return c;
}

// The chain, in the child process: answers its exit status.
int VipsChain(int dpi, int threads, const std::string& out, const std::string& list) {
  if (VIPS_INIT("mainjob_bench")) return 3;
  vips_concurrency_set(threads);
  const Canvas c = ReadList(list);
  if (c.layers.empty()) return 4;
  const double k = dpi / 72.0;
  const double sigma = kShadowBlurPoints * k / 2.0;
  const int offset = int(std::lround(kShadowOffsetPoints * k));
  std::vector<VipsImage*> keep;
  std::vector<VipsImage*> stack;
  std::vector<int> xs, ys, modes;
  auto hold = [&](VipsImage* i) {
    keep.push_back(i);
    return i;
  };
  VipsImage* white = nullptr;
  if (vips_black(&white, c.width, c.height, "bands", 4, nullptr)) return 5;
  hold(white);
  VipsImage* paper = nullptr;
  const double ones[4] = {0, 0, 0, 0}, full[4] = {255, 255, 255, 255};
  if (vips_linear(white, &paper, ones, full, 4, "uchar", TRUE, nullptr)) return 5;
  hold(paper);
  paper->Type = VIPS_INTERPRETATION_sRGB;
  stack.push_back(paper);
  xs.push_back(0);
  ys.push_back(0);
  for (const Layer& l : c.layers) {
    VipsImage* layer = vips_image_new_from_file(l.file.c_str(), nullptr);
    if (layer == nullptr) return 6;
    hold(layer)->Type = VIPS_INTERPRETATION_sRGB;
    // The shadow: the layer's alpha, with room around it for the blur,
    // blurred, at 75 %, as the alpha of black.
    VipsImage *alpha = nullptr, *padded = nullptr, *blurred = nullptr, *faded = nullptr, *black = nullptr,
              *shadow = nullptr;
    if (vips_extract_band(layer, &alpha, 3, nullptr)) return 7;
    hold(alpha);
    const int room = int(std::ceil(3 * sigma));
    if (vips_embed(alpha, &padded, room, room, alpha->Xsize + 2 * room, alpha->Ysize + 2 * room, nullptr)) return 7;
    hold(padded);
    if (vips_gaussblur(padded, &blurred, sigma, "precision", VIPS_PRECISION_INTEGER, nullptr)) return 7;
    hold(blurred);
    const double a = kShadowOpacity, b = 0;
    if (vips_linear(blurred, &faded, &a, &b, 1, "uchar", TRUE, nullptr)) return 7;
    hold(faded);
    if (vips_black(&black, faded->Xsize, faded->Ysize, "bands", 3, nullptr)) return 7;
    hold(black);
    VipsImage* blackBytes = nullptr;
    if (vips_cast_uchar(black, &blackBytes, nullptr)) return 7;
    hold(blackBytes);
    if (vips_bandjoin2(blackBytes, faded, &shadow, nullptr)) return 7;
    hold(shadow)->Type = VIPS_INTERPRETATION_sRGB;
    const int extra = (faded->Xsize - layer->Xsize) / 2;
    stack.push_back(shadow);
    xs.push_back(l.x + offset - extra);
    ys.push_back(l.y + offset - (faded->Ysize - layer->Ysize) / 2);
    stack.push_back(layer);
    xs.push_back(l.x);
    ys.push_back(l.y);
  }
  for (size_t i = 1; i < stack.size(); ++i) modes.push_back(VIPS_BLEND_MODE_OVER);
  // The positions of the images over the first.
  VipsArrayInt* x = vips_array_int_new(xs.data() + 1, int(xs.size()) - 1);
  VipsArrayInt* y = vips_array_int_new(ys.data() + 1, int(ys.size()) - 1);
  VipsImage* composite = nullptr;
  const int failed = vips_composite(stack.data(), &composite, int(stack.size()), modes.data(), "x", x, "y", y,
                                    "compositing_space", VIPS_INTERPRETATION_sRGB, nullptr);
  vips_area_unref(VIPS_AREA(x));
  vips_area_unref(VIPS_AREA(y));
  if (failed) {
    std::fprintf(stderr, "%s\n", vips_error_buffer());
    return 8;
  }
  hold(composite);
  VipsImage *rgb = nullptr, *bytes = nullptr;
  if (vips_extract_band(composite, &rgb, 0, "n", 3, nullptr)) return 9;
  hold(rgb);
  if (vips_cast_uchar(rgb, &bytes, nullptr)) return 9;
  hold(bytes);
  if (vips_tiffsave(bytes, out.c_str(), "compression", VIPS_FOREIGN_TIFF_COMPRESSION_NONE, nullptr)) return 10;
  for (auto it = keep.rbegin(); it != keep.rend(); ++it) g_object_unref(*it);
  return 0;
}

std::string SelfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return "";
  path[n] = 0;
  return path;
}

void BM_VipsChain(benchmark::State& state) {
  const int dpi = int(state.range(0)), threads = int(state.range(1));
  const std::string out = Folder() + "/vips" + std::to_string(dpi) + ".tif";
  // The layers are rendered once, before the first timed run.
  if (VIPS_INIT("mainjob_bench") || Prepare(dpi).layers.empty()) {
    state.SkipWithError("cannot render the layers");
    return;
  }
  Run run;
  for (auto _ : state) {
    std::filesystem::remove(out);
    run = Spawn({SelfPath(), "--vips-chain", std::to_string(dpi), std::to_string(threads), out, ListFile(dpi)},
                threads);
    if (!run.ok) {
      state.SkipWithError("the libvips chain failed");
      return;
    }
  }
  Report(state, run, TIFFMegapixels(out));
  std::filesystem::remove(out);
}

// ---- A photograph in a box ----------------------------------------------------

enum PhotoKind { kJPEG12 = 0, kTIFF12 = 1, kJPEG24 = 2, kJPEG12Turned = 3 };

struct Photo {
  const char* name;
  int width, height;
  double scale;
  bool tiff;
  // The picture's angle in its box, in degrees.
  double angle = 0;
};

const Photo kPhotos[] = {
    {"photo12.jpg", 4000, 3000, 0.3, false},
    {"photo12.tif", 4000, 3000, 0.3, true},
    {"photo24.jpg", 6000, 4000, 0.2, false},
    {"photo12.jpg", 4000, 3000, 0.3, false, 15},
};

// Writes the photograph as a JPEG (quality 90, 300 dpi) or an LZW TIFF
// (300 dpi), row by row; false when it cannot be written.
bool WritePhoto(const Photo& p, const std::string& path) {
  std::vector<unsigned char> row(size_t(p.width) * 3);
  if (p.tiff) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
    bool ok = true;
    for (int y = 0; y < p.height && ok; ++y) {
      photosource::Row(p.width, p.height, y, row.data());
      ok = TIFFWriteScanline(t, row.data(), uint32_t(y), 0) >= 0;
    }
    TIFFClose(t);
    return ok;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(p.width);
  c.image_height = JDIMENSION(p.height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  c.density_unit = 1;
  c.X_density = c.Y_density = 300;
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < p.height; ++y) {
    photosource::Row(p.width, p.height, y, row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0;
}

// The layout of the photograph's box (made with the photograph, once): the
// example poster with its box 1 a 216 x 288 pt box without a background
// showing the photograph at its scale and angle, its other pictures named
// by their full paths.
std::string PhotoLayout(const Photo& p) {
  const std::string layout = Folder() + "/" + p.name + (p.angle != 0 ? "-turned" : "") + ".json";
  if (std::filesystem::exists(layout)) return layout;
  const std::string photo = Folder() + "/" + p.name;
  if (!std::filesystem::exists(photo) && !WritePhoto(p, photo)) return "";
  hostapp::Document doc = hostapp::ReadDocument(EXAMPLES_DIR "/poster.json");
  for (auto& [id, item] : doc.items)
    if (item.kind == hostapp::ItemKind::Picture && !item.picture.file.empty())
      item.picture.file = doc.ResolvePicturePath(item.picture.file);
  hostapp::Item* box = doc.FindItem(1);
  if (box == nullptr) return "";
  box->bounds = hostapp::RectD{100, 100, 388, 316};
  box->picture.file = photo;
  box->picture.scaleX = box->picture.scaleY = p.scale;
  box->picture.offsetX = box->picture.offsetY = 0;
  box->picture.angle = p.angle;
  hostapp::WriteDocument(doc, layout);
  return layout;
}

// The composite's wall and CPU times of the 12 MP JPEG by resolution, for
// x_12MP.
std::map<int, std::pair<double, double>>& TwelveMegapixelTimes() {
  static std::map<int, std::pair<double, double>> times;
  return times;
}

void BM_PhotoBox(benchmark::State& state) {
  const Photo& p = kPhotos[state.range(0)];
  const int dpi = int(state.range(1));
  const std::string layout = PhotoLayout(p);
  if (layout.empty()) {
    state.SkipWithError("cannot write the photograph");
    return;
  }
  const std::string out = Folder() + "/photo" + std::to_string(dpi) + ".tif";
  const std::string drawn = Folder() + "/photo" + std::to_string(dpi) + ".png";
  Run host, run;
  for (auto _ : state) {
    std::filesystem::remove(drawn);
    host = Spawn({ZPAGORA_EXE, "render", layout, "--box", "1", "--dpi", std::to_string(dpi), "--out", drawn}, 1);
    std::filesystem::remove(out);
    run = Spawn({ZPAGORA_EXE, "composite", layout, "--boxes", "1", "--dpi", std::to_string(dpi), "--type", "TIFF",
                 "--out", out, "--bundle", KELVANE_BUNDLE},
                1);
    if (!host.ok || !run.ok) {
      state.SkipWithError(host.ok ? "zpagora composite failed" : "zpagora render failed");
      return;
    }
  }
  Report(state, run, TIFFMegapixels(out));
  state.counters["host_s"] = benchmark::Counter(host.wall);
  state.counters["host_cpu_s"] = benchmark::Counter(host.cpu);
  state.counters["host_MiB"] = benchmark::Counter(host.peakMiB);
  state.counters["x_host"] = benchmark::Counter(host.wall > 0 ? run.wall / host.wall : 0);
  state.counters["x_host_cpu"] = benchmark::Counter(host.cpu > 0 ? run.cpu / host.cpu : 0);
  if (state.range(0) == kJPEG12) TwelveMegapixelTimes()[dpi] = {run.wall, run.cpu};
  if (state.range(0) == kJPEG24 && TwelveMegapixelTimes().count(dpi) != 0) {
    state.counters["x_12MP"] = benchmark::Counter(run.wall / TwelveMegapixelTimes()[dpi].first);
    state.counters["x_12MP_cpu"] = benchmark::Counter(run.cpu / TwelveMegapixelTimes()[dpi].second);
  }
  std::filesystem::remove(out);
  std::filesystem::remove(drawn);
}

void PhotoArguments(benchmark::internal::Benchmark* b) {
  for (int kind : {kJPEG12, kTIFF12, kJPEG24, kJPEG12Turned})
    for (int dpi : {150, 300}) b->Args({kind, dpi});
  b->ArgNames({"photo", "dpi"})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void Arguments(benchmark::internal::Benchmark* b) {
  for (int dpi : {300, 1200, 2400})
    for (int threads : {1, 4}) b->Args({dpi, threads});
  b->ArgNames({"dpi", "threads"})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_MainJob)->Apply(Arguments);
BENCHMARK(BM_VipsChain)->Apply(Arguments);
BENCHMARK(BM_PhotoBox)->Apply(PhotoArguments);

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--vips-chain") == 0) {
    return VipsChain(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv[5]);
  }
  benchmark::AddCustomContext("hardware threads", std::to_string(std::max(1u, std::thread::hardware_concurrency())));
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %.1f %.1f", load[0], load[1], load[2]);
    benchmark::AddCustomContext("load average", text);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!gFolder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(gFolder, ignored);
  }
  return 0;
}
