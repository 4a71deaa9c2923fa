// Shared helpers of the EPS tests: Photoshop-style raster EPS files built
// around PostScript that draws the same data (so that Ghostscript can say
// what the file shows), Ghostscript's renderings read back from PNM files,
// Python's ASCII85 encoder, and the samples of an opened file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../imagefiles/ImageFileTestSupport.h"
#include "common/OutsideTools.h"
#include "eps/CPSEPSFImageFile.h"
#include "pixels/CTile.h"

namespace eps_test {

using imagefiles_test::ReadAll;
using imagefiles_test::RunTool;
using imagefiles_test::TempDir;
using imagefiles_test::WriteAll;

inline std::string Str(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

// The producer the writer tests give their files: the image editor's, as
// its own raster files name it (files of other producers read the same,
// own_files_test.cpp).
inline const char* const kRasterProducer = "Adobe Photoshop Version 7.0";
inline std::vector<unsigned char> Bytes(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

// The ASCII85 text Python makes of the data (Adobe framing, the leading
// "<~" dropped as PostScript's filter wants), or "" without Python.
inline std::string PythonA85(const std::vector<unsigned char>& data, const std::string& dir) {
  const std::string python = testsupport::SystemPython();
  if (python.empty()) return std::string();
  const std::string in = dir + "/a85.bin";
  WriteAll(in, data);
  std::string out;
  const int status = RunTool({python, "-c",
                              "import base64,sys;d=open(sys.argv[1],'rb').read();"
                              "t=base64.a85encode(d,adobe=True,wrapcol=64).decode();"
                              "sys.stdout.write(t[2:])",
                              in},
                             &out);
  return status == 0 ? out : std::string();
}

// One raster EPS file: its header comments, the PostScript that images the
// data, the data-start label and the data itself.
struct RasterEPS {
  SInt32 width = 0, height = 0, mode = 1, depth = 8, pad = 0, blockSize = 0, encoding = 1;
  std::string data;          // as written into the file
  std::string lineEnd = "\n";
  bool photoshopCreator = true;
  bool beginBinary = true;
  SInt32 binaryLength = -1;  // -1: the data's length
  std::string resourceBlock; // lines between BeginPhotoshop and EndPhotoshop
  std::string extraComments;
  // The data-start label: the procedure that reads the data, called on the
  // line before them.
  std::string label = "beginimage";
  // Lines of PostScript between the procedure's definition and its call.
  std::string extraPostScript;

  // PostScript that draws the data at one point per pixel, top row first.
  std::string Program() const {
    const std::string w = std::to_string(width), h = std::to_string(height), e = lineEnd;
    const SInt32 channels = mode == 1 ? 1 : mode == 4 ? 4 : 3;
    const bool perPixel = blockSize == 1 && channels > 1;
    const bool jpeg = encoding == 5 || encoding == 6;
    const std::string matrix = w + " " + h + " " + std::to_string(depth) + " [" + w + " 0 0 -" + h + " 0 " + h + "] ";
    const std::string op = mode == 1 ? std::string("image")
                                     : std::string(perPixel || jpeg ? "false " : "true ") + std::to_string(channels) +
                                           " colorimage";
    if (jpeg)
      return "/" + label + " { " + w + " " + h + " scale " + matrix +
             "currentfile /ASCII85Decode filter /DCTDecode filter " + op + " } bind def" + e;
    const std::string file = encoding == 7 ? "A85" : "currentfile";
    const std::string read = encoding == 2 ? "readhexstring" : "readstring";
    const SInt32 sources = perPixel ? 1 : channels;
    const SInt32 rowLength = perPixel ? width * channels : (depth == 1 ? (width + 7) / 8 : width);
    std::string defs, procs;
    for (SInt32 c = 0; c < sources; ++c) {
      defs += "/s" + std::to_string(c) + " " + std::to_string(rowLength) + " string def" + e;
      procs += "{ " + file + " s" + std::to_string(c) + " " + read + " pop } ";
    }
    const std::string setup = encoding == 7 ? "/A85 currentfile /ASCII85Decode filter def " : "";
    return defs + "/" + label + " { " + setup + w + " " + h + " scale " + matrix + procs + op + " } bind def" + e;
  }

  std::string Text() const {
    std::string t;
    const std::string& e = lineEnd;
    t += "%!PS-Adobe-3.0 EPSF-3.0" + e;
    if (photoshopCreator) t += "%%Creator: Adobe Photoshop Version 7.0" + e;
    t += "%%BoundingBox: 0 0 " + std::to_string(width) + " " + std::to_string(height) + e;
    t += "%%HiResBoundingBox: 0 0 " + std::to_string(width) + " " + std::to_string(height) + e;
    t += extraComments;
    t += "%%EndComments" + e;
    t += "%ImageData: " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(depth) + " " +
         std::to_string(mode) + " " + std::to_string(pad) + " " + std::to_string(blockSize) + " " +
         std::to_string(encoding) + " \"" + label + "\"" + e;
    if (!resourceBlock.empty()) t += resourceBlock;
    t += Program();
    t += extraPostScript;
    const SInt32 length = binaryLength >= 0 ? binaryLength : SInt32(data.size());
    if (beginBinary) t += "%%BeginBinary: " + std::to_string(length) + e;
    t += label + e;
    t += data;
    t += e + "%%EndBinary" + e + "showpage" + e;
    return t;
  }
};

// A PNM file (P5 grey, P6 RGB, P7 with any depth) as its samples.
struct PNM {
  SInt32 width = 0, height = 0, channels = 0;
  std::vector<unsigned char> samples;  // interleaved, rows from the top
};

inline bool ReadPNM(const std::string& path, PNM& out) {
  const std::vector<unsigned char> f = ReadAll(path);
  size_t i = 0;
  auto token = [&]() {
    std::string t;
    while (i < f.size()) {
      if (f[i] == '#') {
        while (i < f.size() && f[i] != '\n') ++i;
      } else if (std::isspace(f[i])) {
        ++i;
      } else {
        break;
      }
    }
    while (i < f.size() && !std::isspace(f[i])) t += char(f[i++]);
    return t;
  };
  const std::string magic = token();
  if (magic == "P5" || magic == "P6") {
    out.width = std::stoi(token());
    out.height = std::stoi(token());
    token();  // maxval
    out.channels = magic == "P5" ? 1 : 3;
  } else if (magic == "P7") {
    for (std::string t = token(); t != "ENDHDR" && !t.empty(); t = token()) {
      if (t == "WIDTH") out.width = std::stoi(token());
      else if (t == "HEIGHT") out.height = std::stoi(token());
      else if (t == "DEPTH") out.channels = std::stoi(token());
      else if (t == "MAXVAL" || t == "TUPLTYPE") token();
    }
  } else {
    return false;
  }
  ++i;  // the single white-space byte before the samples
  const size_t n = size_t(out.width) * size_t(out.height) * size_t(out.channels);
  if (i + n > f.size()) return false;
  out.samples.assign(f.begin() + SInt64(i), f.begin() + SInt64(i + n));
  return true;
}

// Ghostscript's rendering of an EPS file at 72 dpi on the given device
// (pgmraw, ppmraw, pamcmyk32), cropped to the bounding box.
inline bool RenderWithGhostscript(const std::string& eps, const std::string& device, PNM& out) {
  const std::string pnm = eps + "." + device + ".pnm";
  std::string log;
  const int status = RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r72",
                              "-dInterpolateControl=0", "-sDEVICE=" + device, "-sOutputFile=" + pnm, eps},
                             &log);
  if (status != 0) {
    ADD_FAILURE() << "Ghostscript failed on " << eps << ": " << log;
    return false;
  }
  return ReadPNM(pnm, out);
}

// The box Ghostscript's bbox device finds: left, bottom, right, top.
inline bool GhostscriptBoundingBox(const std::string& eps, SInt32 box[4]) {
  std::string log;
  if (RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", eps}, &log) != 0) return false;
  const size_t at = log.find("%%BoundingBox:");
  if (at == std::string::npos) return false;
  return std::sscanf(log.c_str() + at, "%%%%BoundingBox: %d %d %d %d", &box[0], &box[1], &box[2], &box[3]) == 4;
}

// The exact box Ghostscript's bbox device finds (its high-resolution line).
inline bool GhostscriptHiResBoundingBox(const std::string& eps, double box[4]) {
  std::string log;
  if (RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", eps}, &log) != 0) return false;
  const size_t at = log.find("%%HiResBoundingBox:");
  if (at == std::string::npos) return false;
  return std::sscanf(log.c_str() + at, "%%%%HiResBoundingBox: %lf %lf %lf %lf", &box[0], &box[1], &box[2], &box[3]) == 4;
}

// Every sample of an engine as its tiles give them: interleaved by pixel,
// rows from the top, planes in order.
inline std::vector<unsigned char> Samples(const CPixelEngine& engine, SInt32 maxTileHeight = 7) {
  engine.SetMaximumTileHeight(maxTileHeight);
  std::vector<unsigned char> out(size_t(engine.width()) * size_t(engine.height()) * size_t(engine.planes()));
  const SInt32 n = engine.GetTileCount();
  for (SInt32 i = 0; i < n; ++i) {
    std::unique_ptr<CTile> t = engine.GetTile(i);
    const CRect b = t->bounds();
    for (SInt32 y = 0; y < t->height(); ++y)
      for (SInt32 x = 0; x < t->width(); ++x)
        for (SInt32 p = 0; p < t->planes(); ++p)
          out[((size_t(b.top) + size_t(y)) * size_t(engine.width()) + size_t(b.left) + size_t(x)) * size_t(engine.planes()) +
              size_t(p)] = t->buffer()[SInt64(y) * t->rowBytes() + SInt64(x) * t->colBytes() + SInt64(p) * t->planeBytes()];
  }
  return out;
}

// A file on disk opened as a raster EPS.
inline std::unique_ptr<CPSEPSFImageFile> OpenEPS(const std::string& path) {
  auto file = std::make_unique<CPSEPSFImageFile>(TempDir::Spec(path));
  file->Open();
  return file;
}

// Smooth test samples that differ by pixel, row and channel.
inline unsigned char Sample(SInt32 x, SInt32 y, SInt32 c) {
  return static_cast<unsigned char>((x * 7 + y * 13 + c * 71 + ((x * y) >> 3)) & 0xFF);
}

}  // namespace eps_test
