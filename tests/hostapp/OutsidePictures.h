// Pictures decoded by outside programs, to judge the host's own reading of
// picture files and the module's composites of them: ImageMagick's and
// PIL's raw samples, psd-tools' composite of a Photoshop document and
// Ghostscript's rendering of an EPS file.
#pragma once

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../common/OutsideTools.h"
#include "toolbox/MacTypes.h"

namespace outside {

// Samples of a picture, 8 bits, interleaved, rows top to bottom.
struct Raw {
  UInt32 width = 0;
  UInt32 height = 0;
  UInt32 channels = 0;
  std::vector<UInt8> bytes;
  const UInt8* At(UInt32 x, UInt32 y) const { return &bytes[(size_t(y) * width + x) * channels]; }
};

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A new empty file of the process's temporary folder ending in `suffix`:
// outside programs write their answers there, never beside the picture
// (pictures of the examples are read by several test processes at once).
inline std::string ScratchFile(const std::string& suffix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/outside-XXXXXX" + suffix;
  const int fd = ::mkstemps(name.data(), int(suffix.size()));
  if (fd < 0) return std::string();
  ::close(fd);
  return name;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// ImageMagick's samples of the first image of a file: `map` is "rgb",
// "cmyk" or "gray".
inline bool ImageMagick(const std::string& file, const std::string& map, Raw* out) {
  int status = 0;
  const std::string size = testsupport::RunCapture("identify -format '%w %h' " + Quote(file + "[0]") + " 2>/dev/null", &status);
  if (status != 0 || std::sscanf(size.c_str(), "%u %u", &out->width, &out->height) != 2) return false;
  out->channels = map == "gray" ? 1 : UInt32(map.size());
  const std::string bytes = testsupport::RunCapture("convert " + Quote(file + "[0]") + " -depth 8 " + map + ":- 2>/dev/null", &status);
  out->bytes.assign(bytes.begin(), bytes.end());
  return status == 0 && out->bytes.size() == size_t(out->width) * out->height * out->channels;
}

// ImageMagick's samples of the first image of a file read at 16 bits and
// rounded here to 8 bits, v * 255 / 65535 to the nearest (its own
// "-depth 8" drops the fraction instead); `map` as for ImageMagick().
inline bool ImageMagickRounded(const std::string& file, const std::string& map, Raw* out) {
  int status = 0;
  const std::string size = testsupport::RunCapture("identify -format '%w %h' " + Quote(file + "[0]") + " 2>/dev/null", &status);
  if (status != 0 || std::sscanf(size.c_str(), "%u %u", &out->width, &out->height) != 2) return false;
  out->channels = map == "gray" ? 1 : UInt32(map.size());
  const std::string bytes =
      testsupport::RunCapture("convert " + Quote(file + "[0]") + " -depth 16 -endian MSB " + map + ":- 2>/dev/null", &status);
  const size_t samples = size_t(out->width) * out->height * out->channels;
  if (status != 0 || bytes.size() != samples * 2) return false;
  out->bytes.resize(samples);
  for (size_t i = 0; i < samples; ++i) {
    const UInt32 v = (UInt32(UInt8(bytes[2 * i])) << 8) | UInt8(bytes[2 * i + 1]);
    out->bytes[i] = UInt8((v + 128) / 257);
  }
  return true;
}

// PIL's reading of a picture file converted to `mode` ("RGBA", "RGB", "L"),
// 8 bits a sample, through the system's Python.
inline bool Pillow(const std::string& file, const std::string& mode, Raw* out) {
  const std::string python = testsupport::SystemPython();
  if (python.empty()) return false;
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "img = Image.open(sys.argv[1]).convert(sys.argv[2])\n"
      "print(img.width, img.height, len(img.getbands()))\n"
      "print(img.tobytes().hex())\n";
  int status = 0;
  const std::string said = testsupport::RunCapture(python + " -c " + Quote(script) + " " + Quote(file) + " " +
                                                       Quote(mode) + " 2>/dev/null",
                                                   &status);
  if (status != 0) return false;
  std::istringstream in(said);
  std::string hex;
  if (!(in >> out->width >> out->height >> out->channels >> hex)) return false;
  out->bytes.clear();
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out->bytes.push_back(UInt8(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out->bytes.size() == size_t(out->width) * out->height * out->channels;
}

// ImageMagick's resolution of a file in dots per inch (its own unit turned
// into inches); false when it states none.
inline bool ImageMagickResolution(const std::string& file, double* x, double* y) {
  int status = 0;
  const std::string said =
      testsupport::RunCapture("identify -format '%x %y %U' " + Quote(file + "[0]") + " 2>/dev/null", &status);
  char unit[64] = {0};
  if (status != 0 || std::sscanf(said.c_str(), "%lf %lf %63s", x, y, unit) != 3) return false;
  if (std::strcmp(unit, "PixelsPerCentimeter") == 0) {
    *x *= 2.54;
    *y *= 2.54;
  } else if (std::strcmp(unit, "PixelsPerInch") != 0) {
    return false;
  }
  return true;
}

// psd-tools' composite image data of a Photoshop document: its PIL mode
// ("RGB", "CMYK", "L"; "RGBA" and "LA" where it shows the document's
// transparency, the colours straight) and samples (CMYK as ink amounts).
inline bool PsdTools(const std::string& file, std::string* mode, Raw* out) {
  const std::string script =
      "import sys\n"
      "import numpy as np\n"
      "from psd_tools import PSDImage\n"
      "img = PSDImage.open(sys.argv[1]).topil()\n"
      "if img.mode == 'P':\n"
      "    img = img.convert('RGB')\n"
      "elif img.mode == '1':\n"
      "    img = img.convert('L')\n"
      "a = np.asarray(img, dtype=np.uint8)\n"
      "print(img.mode, img.width, img.height)\n"
      "print(a.tobytes().hex())\n";
  const std::string path = testsupport::SystemPython();
  if (path.empty()) return false;
  const std::string scriptFile = ScratchFile(".py");
  if (scriptFile.empty()) return false;
  {
    std::ofstream(scriptFile) << script;
  }
  int status = 0;
  const std::string said = testsupport::RunCapture(path + " " + Quote(scriptFile) + " " + Quote(file) + " 2>/dev/null", &status);
  std::remove(scriptFile.c_str());
  if (status != 0) return false;
  std::istringstream in(said);
  std::string hex;
  if (!(in >> *mode >> out->width >> out->height >> hex)) return false;
  out->channels = *mode == "L" ? 1 : *mode == "LA" ? 2 : *mode == "CMYK" || *mode == "RGBA" ? 4 : 3;
  out->bytes.clear();
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out->bytes.push_back(UInt8(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out->bytes.size() == size_t(out->width) * out->height * out->channels;
}

// Reads a binary PNM or PAM file (P5, P6 or P7 with 8-bit samples).
inline bool ReadPNM(const std::string& path, Raw* out) {
  const std::string data = ReadAll(path);
  size_t pos = 0;
  auto token = [&]() {
    std::string t;
    while (pos < data.size()) {
      if (data[pos] == '#') {
        while (pos < data.size() && data[pos] != '\n') ++pos;
      } else if (std::isspace(UInt8(data[pos]))) {
        ++pos;
      } else {
        break;
      }
    }
    while (pos < data.size() && !std::isspace(UInt8(data[pos]))) t += data[pos++];
    return t;
  };
  const std::string magic = token();
  UInt32 maxval = 0;
  if (magic == "P5" || magic == "P6") {
    out->width = UInt32(std::stoul(token()));
    out->height = UInt32(std::stoul(token()));
    maxval = UInt32(std::stoul(token()));
    out->channels = magic == "P5" ? 1 : 3;
  } else if (magic == "P7") {
    for (std::string t = token(); t != "ENDHDR" && !t.empty(); t = token()) {
      if (t == "WIDTH") out->width = UInt32(std::stoul(token()));
      else if (t == "HEIGHT") out->height = UInt32(std::stoul(token()));
      else if (t == "DEPTH") out->channels = UInt32(std::stoul(token()));
      else if (t == "MAXVAL") maxval = UInt32(std::stoul(token()));
      else if (t == "TUPLTYPE") token();
    }
  } else {
    return false;
  }
  ++pos;  // the one white-space character after the header
  const size_t n = size_t(out->width) * out->height * out->channels;
  if (maxval != 255 || pos + n > data.size()) return false;
  out->bytes.assign(data.begin() + std::ptrdiff_t(pos), data.begin() + std::ptrdiff_t(pos + n));
  return true;
}

// Ghostscript's rendering of an EPS file, cropped to its bounding box, at
// `dpi`: device "ppmraw" (RGB) or "pamcmyk32" (CMYK inks).
// Runs Ghostscript on an EPS file, cropped to its bounding box, at `dpi`
// with `device` and its `options` (words of the command line), into
// `target`; true when it ended well.
inline bool RunGhostscript(const std::string& file, const std::string& device, double dpi, const std::string& target,
                           const std::string& options = "") {
  int status = 0;
  testsupport::RunCapture("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=" + device + " " + options + " -r" +
                              std::to_string(dpi) + " -sOutputFile=" + Quote(target) + " -f " + Quote(file) +
                              " > /dev/null 2>&1",
                          &status);
  return status == 0;
}

// Ghostscript's drawing of an EPS file with its coverage (device pngalpha,
// edges not smoothed): RGBA, opaque where the file paints, clear where it
// paints nothing, as PIL reads it.
inline bool GhostscriptWithCoverage(const std::string& file, double dpi, Raw* out) {
  const std::string target = ScratchFile(".png");
  if (target.empty()) return false;
  const bool ok = RunGhostscript(file, "pngalpha", dpi, target, "-dGraphicsAlphaBits=1 -dTextAlphaBits=1") &&
                  Pillow(target, "RGBA", out);
  std::remove(target.c_str());
  return ok;
}

// PIL's alpha compositing of straight RGBA samples over an opaque colour:
// the RGB samples that show.
inline bool PillowOver(const Raw& rgba, UInt8 r, UInt8 g, UInt8 b, Raw* out) {
  const std::string python = testsupport::SystemPython();
  const std::string samples = ScratchFile(".rgba");
  if (python.empty() || samples.empty() || rgba.channels != 4) return false;
  {
    std::ofstream f(samples, std::ios::binary);
    f.write(reinterpret_cast<const char*>(rgba.bytes.data()), std::streamsize(rgba.bytes.size()));
  }
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "w, h = int(sys.argv[2]), int(sys.argv[3])\n"
      "top = Image.frombytes('RGBA', (w, h), open(sys.argv[1], 'rb').read())\n"
      "under = Image.new('RGBA', (w, h), (int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]), 255))\n"
      "print(Image.alpha_composite(under, top).convert('RGB').tobytes().hex())\n";
  int status = 0;
  const std::string said = testsupport::RunCapture(
      python + " -c " + Quote(script) + " " + Quote(samples) + " " + std::to_string(rgba.width) + " " +
          std::to_string(rgba.height) + " " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) +
          " 2>/dev/null",
      &status);
  std::remove(samples.c_str());
  if (status != 0) return false;
  out->width = rgba.width;
  out->height = rgba.height;
  out->channels = 3;
  out->bytes.clear();
  for (size_t i = 0; i + 1 < said.size() && std::isxdigit(UInt8(said[i])); i += 2)
    out->bytes.push_back(UInt8(std::stoi(said.substr(i, 2), nullptr, 16)));
  return out->bytes.size() == size_t(out->width) * out->height * 3;
}

inline bool Ghostscript(const std::string& file, const std::string& device, double dpi, Raw* out,
                        const std::string& options = "") {
  const std::string target = ScratchFile("." + device);
  if (target.empty()) return false;
  const bool ok = RunGhostscript(file, device, dpi, target, options) && ReadPNM(target, out);
  std::remove(target.c_str());
  return ok;
}

// Ghostscript's options for a drawing in the colours the host shows CMYK
// pictures in: the installed sRGB profile as its output (and RGB) profile,
// Ghostscript's default CMYK profile for what the file paints in CMYK,
// perceptual, without black point compensation.
inline std::string GhostscriptHostColours() {
  return "-sOutputICCProfile=/usr/share/color/icc/sRGB.icc -sDefaultRGBProfile=/usr/share/color/icc/sRGB.icc "
         "-sDefaultCMYKProfile=/usr/share/color/icc/ghostscript/default_cmyk.icc -dRenderIntent=0 -dBlackPtComp=0";
}

// Ghostscript's drawing of an EPS file with a device whose file ImageMagick
// reads (its CMYK TIFF device tiff32nc, its PNG devices), as ImageMagick's
// samples of `map`.
inline bool GhostscriptRead(const std::string& file, const std::string& device, double dpi, const std::string& map,
                            Raw* out) {
  const std::string target = ScratchFile(device.rfind("png", 0) == 0 ? ".png" : ".tif");
  if (target.empty()) return false;
  const bool ok = RunGhostscript(file, device, dpi, target) && ImageMagick(target, map, out);
  std::remove(target.c_str());
  return ok;
}

// Where `reference` lies in `image` (which holds it with a margin around,
// as a composite holds its boxes): the offset at which its largest
// difference from the part of `image` under it - over its pixels that
// `judged` takes, all of them without one - is least, that difference, and
// the pixel and sample of `reference` where it lies.  A difference of 256
// when `image` is smaller or their samples differ in number.
struct Placed {
  UInt32 x = 0, y = 0;
  int largest = 256;
  UInt32 atX = 0, atY = 0, sample = 0;
};
inline Placed PlaceIn(const Raw& image, const Raw& reference,
                      const std::function<bool(UInt32 x, UInt32 y)>& judged = nullptr) {
  Placed best;
  if (image.channels != reference.channels || image.width < reference.width || image.height < reference.height)
    return best;
  for (UInt32 oy = 0; oy + reference.height <= image.height; ++oy)
    for (UInt32 ox = 0; ox + reference.width <= image.width; ++ox) {
      Placed here;
      here.x = ox;
      here.y = oy;
      here.largest = 0;
      for (UInt32 y = 0; y < reference.height && here.largest < best.largest; ++y)
        for (UInt32 x = 0; x < reference.width; ++x) {
          if (judged && !judged(x, y)) continue;
          for (UInt32 c = 0; c < reference.channels; ++c) {
            const int d = std::abs(int(image.At(ox + x, oy + y)[c]) - int(reference.At(x, y)[c]));
            if (d > here.largest) {
              here.largest = d;
              here.atX = x;
              here.atY = y;
              here.sample = c;
            }
          }
        }
      if (here.largest < best.largest) best = here;
    }
  return best;
}

}  // namespace outside
