// Shared helpers of the image-file tests: a pixel engine over a generated
// image, temporary files, libtiff as the outside reader, and running the
// libtiff and ImageMagick command-line tools.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include "foundation/CException.h"
#include "foundation/CFileSpec.h"
#include "foundation/LDataStream.h"
#include "foundation/CMatrix.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"
#include "toolbox/Files.h"

namespace imagefiles_test {

// Smooth, photograph-like values that differ by pixel, row and channel.
inline unsigned char Smooth(SInt32 x, SInt32 y, SInt32 c) {
  // The sum wraps at 256, and the shifted product bends the gradient: at (10, 20) in channel 1 it
  // is 30 + 40 + 50 + 3 = 123.
  return static_cast<unsigned char>((x * 3 + y * 2 + c * 50 + ((x * y) >> 6)) & 0xFF);
}

// Builds the description from width and height alone. The rectangle takes top, left, bottom,
// right, so h comes before w.
inline SPixelInfo Describe(PixelMode mode, SInt32 w, SInt32 h, SInt32 planes, SInt32 depth, bool interleaved,
                           bool whiteIsZero = false) {
  SPixelInfo s;
  s.dpi = 72;
  s.bounds = CRect(0, 0, h, w);
  s.mode = mode;
  s.loPlane = 0;
  // The last plane is inclusive: three planes run from 0 to 2.
  s.hiPlane = planes - 1;
  const SInt32 sb = depth == 16 ? 2 : 1;
  if (depth == 1) {
    s.colBytes = 1;
    // Eight pixels share a byte and a partial byte counts whole: 13 pixels take 2 bytes.
    s.rowBytes = (w + 7) / 8;
    s.planeBytes = 1;
  } else if (interleaved) {
    // For three 16-bit planes a pixel step is 6 bytes and a plane step 2.
    s.colBytes = planes * sb;
    s.rowBytes = w * planes * sb;
    s.planeBytes = sb;
  } else {
    // Planes lie one plane of rows apart, rows rounded up to 16 bytes as
    // every description's rows are.
    s.colBytes = sb;
    s.rowBytes = w * sb;
    // For 13 x 5 at 8 bits a row rounds up to 16 bytes, so planes lie 80 bytes apart although
    // rowBytes stays 13.
    s.planeBytes = ((w * sb + 15) & ~15) * h;
  }
  s.whiteIsZero = whiteIsZero;
  return s;
}

// An engine whose sample c at (x, y) is value(x, y, c); 16-bit samples are
// value * 257, 1-bit samples value & 1.
class SourceEngine : public CPixelEngine {
public:
  using CPixelEngine::GetTile;
  explicit SourceEngine(const SPixelInfo& s) : CPixelEngine(s, 0) {
    SetMatrix(CMatrix(s.bounds.Width(), 0, 0, s.bounds.Height(), 0, 0));
  }
  void GetTile(CTile* tile) const override {
    // The bottom is exclusive, so a tile fails once it reaches row failAtRow or lies below it.
    // With 4, a tile of rows 0 to 3 is still served and one ending at 5 throws. A negative value
    // turns this off.
    if (failAtRow >= 0 && tile->bounds().bottom > failAtRow) throw CException("source failed", 5);
    const CRect b = tile->bounds();
    // The layout is taken from the tile, not from this engine's description, so a caller may ask
    // for either arrangement.
    const bool inter = tile->format() == CPixelInfo::kInterleaved;
    const SInt32 sb = tile->depth() == 16 ? 2 : 1;
    for (SInt32 y = 0; y < tile->height(); ++y) {
      unsigned char* row = tile->buffer() + SInt64(y) * tile->rowBytes();
      for (SInt32 x = 0; x < tile->width(); ++x) {
        for (SInt32 p = 0; p < tile->planes(); ++p) {
          // The tile's origin is added so that a sample depends on its place in the image, however
          // the image is cut into tiles.
          const unsigned char v = value(SInt32(b.left) + x, SInt32(b.top) + y, p);
          if (tile->depth() == 1) {
            // The leftmost pixel is the top bit, counted from the tile's left edge. Only that bit
            // changes; the other bits of the byte keep their values.
            const unsigned char m = static_cast<unsigned char>(0x80 >> (x & 7));
            row[x >> 3] = static_cast<unsigned char>((v & 1) ? (row[x >> 3] | m) : (row[x >> 3] & ~m));
            continue;
          }
          unsigned char* d = inter ? row + SInt64(x) * tile->colBytes() + p * sb
                                   : row + SInt64(x) * sb + SInt64(p) * tile->planeBytes();
          if (sb == 2) {
            // Multiplying by 257 repeats the byte, 0x12 becoming 0x1212 and 255 becoming 65535, so
            // both byte orders read alike.
            const UInt16 w = UInt16(v * 257);
            std::memcpy(d, &w, 2);
          } else {
            *d = v;
          }
        }
      }
    }
  }
  void SetTileContent(CTile&) override {}
  // Tests may replace this function, but it must not be left empty, since calling an empty
  // std::function throws.
  std::function<unsigned char(SInt32, SInt32, SInt32)> value = Smooth;
  SInt32 failAtRow = -1;
};

// A private temporary folder, removed with its files.
class TempDir {
public:
  TempDir() {
    // mkdtemp overwrites the X characters in place, so this must be a writable array. If it fails,
    // mPath stays empty and the destructor removes nothing.
    char pattern[] = "/tmp/kvtiffXXXXXX";
    const char* p = ::mkdtemp(pattern);
    if (p) mPath = p;
  }
  ~TempDir() {
    if (!mPath.empty()) {
      std::string cmd = "rm -rf '" + mPath + "'";
      if (std::system(cmd.c_str()) != 0) {
      }
    }
  }
  std::string File(const std::string& name) const { return mPath + "/" + name; }
  static CFileSpec Spec(const std::string& path) {
    FSSpec spec;
    tbfiles::PathToSpec(path, &spec);
    return CFileSpec(spec);
  }

private:
  std::string mPath;
};

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<unsigned char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs a command (argument vector, no shell), answering its exit status and
// its standard output and error together.
inline int RunTool(const std::vector<std::string>& args, std::string* output) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    // The pointers borrow the strings in args, and execvp needs the null pointer that ends the
    // list.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // Output is drained before waitpid, because a child that fills the pipe would otherwise block
  // forever. The read loop ends only when no write end is open, which is why the parent closes its
  // own first.
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (output) *output = text;
  // A tool killed by a signal gives -1, and one that could not be started gives 127.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A tool the tests need: missing is a failure in CI, a skip elsewhere.
inline bool HaveTool(const std::string& name) {
  std::string out;
  // The lookup goes through sh because command is a shell builtin, not a program to execute.
  const bool found = RunTool({"sh", "-c", "command -v " + name}, &out) == 0;
  if (!found && std::getenv("CI") && std::string(std::getenv("CI")) == "true")
    ADD_FAILURE() << "outside tool " << name << " missing in CI";
  return found;
}

// The image as libtiff decodes it: rows of TIFFScanlineSize bytes.
struct Decoded {
  // libtiff writes through untyped pointers, so these widths must match its tags: 32 bits for the
  // dimensions, 16 for the others.
  UInt32 width = 0, height = 0;
  UInt16 spp = 0, bits = 0, photometric = 0, planar = 0, compression = 0;
  std::vector<std::vector<unsigned char>> rows;
};

inline bool DecodeWithLibtiff(const std::string& path, Decoded& out) {
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &out.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &out.height);
  // The defaulted calls supply a value when the tag is absent, such as one sample per pixel.
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &out.spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &out.bits);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &out.photometric);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &out.planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &out.compression);
  // A failed tile or row clears this but reading goes on, so out may be partly filled when the
  // answer is false.
  bool ok = true;
  if (TIFFIsTiled(t)) {
    UInt32 tw = 0, tl = 0;
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &tl);
    const tmsize_t rowBytes = (tmsize_t(out.width) * out.spp * out.bits + 7) / 8;
    out.rows.assign(out.height, std::vector<unsigned char>(size_t(rowBytes)));
    std::vector<unsigned char> tile(size_t(TIFFTileSize(t)));
    // Edge tiles are stored at full size, so the source steps by the full tile row while the copy
    // is clipped to the image.
    const tmsize_t tileRow = TIFFTileRowSize(t);
    for (UInt32 ty = 0; ty < out.height; ty += tl) {
      for (UInt32 tx = 0; tx < out.width; tx += tw) {
        if (TIFFReadTile(t, tile.data(), tx, ty, 0, 0) < 0) ok = false;
        for (UInt32 y = ty; y < std::min(out.height, ty + tl); ++y) {
          // With a width of 100, tiles of 64 and 8-bit RGB, the second column copies 36 pixels,
          // 108 bytes, to offset 192.
          const tmsize_t bytes = (tmsize_t(std::min(tw, out.width - tx)) * out.spp * out.bits + 7) / 8;
          std::memcpy(out.rows[y].data() + (tmsize_t(tx) * out.spp * out.bits) / 8,
                      tile.data() + tmsize_t(y - ty) * tileRow, size_t(bytes));
        }
      }
    }
  } else {
    out.rows.assign(out.height, std::vector<unsigned char>(size_t(TIFFScanlineSize(t))));
    for (UInt32 y = 0; y < out.height; ++y)
      if (TIFFReadScanline(t, out.rows[y].data(), y, 0) < 0) ok = false;
  }
  TIFFClose(t);
  return ok;
}

}  // namespace imagefiles_test
