// Raster EPS files of one picture in the forms an "%ImageData" cue can
// describe: grey, RGB or CMYK samples, channels interleaved per pixel
// (block size 1) or per row (a block of one channel's row, or more with the
// rows padded), in binary, hex or ASCII85 data, with or without a
// "%%BeginBinary" comment, optionally behind a DOS EPS header with a TIFF
// preview of another picture.  The PostScript of each file draws the very
// samples of its data, so Ghostscript's drawing of the file is the picture
// it holds.
//
// The picture is 240 x 160 pixels in a bounding box of 120 x 80 points (144
// dpi); its samples change in sharp steps every few pixels, which a soft or
// shifted rendering cannot match.  A form may give another size and
// samples of its own.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace rasterepsforms {

constexpr int kWidth = 240, kHeight = 160;
constexpr int kPointsWide = 120, kPointsHigh = 80;

inline unsigned char Sample(int x, int y, int c) {
  return static_cast<unsigned char>(((x / 12) * 53 + (y / 10) * 97 + c * 71 + ((x / 4 + y / 4) % 2) * 90) & 0xFF);
}

struct Form {
  int channels = 3;          // 1 grey, 3 RGB, 4 CMYK
  int encoding = 1;          // the cue's encoding: 2 hex, 7 ASCII85; the data of any other value are binary
  int blockSize = 1;         // 1: interleaved per pixel; kWidth or more: a block per channel row
  bool beginBinary = false;  // a "%%BeginBinary" comment before the data
  std::string lineEnd = "\n";
  // The picture's pixels and points, and its samples (by pixel and channel).
  int width = kWidth, height = kHeight;
  int pointsWide = kPointsWide, pointsHigh = kPointsHigh;
  std::function<unsigned char(int x, int y, int c)> sample = Sample;
};

// ASCII85 text of the bytes as PostScript's filter reads it: groups of five
// digits ("z" for four zero bytes), a short last group, "~>" at the end,
// lines of 64 characters.
inline std::string ASCII85(const std::vector<unsigned char>& bytes, const std::string& lineEnd) {
  std::string out;
  size_t column = 0;
  auto put = [&](char c) {
    out += c;
    if (++column == 64) {
      out += lineEnd;
      column = 0;
    }
  };
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const size_t n = std::min<size_t>(4, bytes.size() - i);
    unsigned int v = 0;
    for (size_t k = 0; k < 4; ++k) v = (v << 8) | (k < n ? bytes[i + k] : 0u);
    if (n == 4 && v == 0) {
      put('z');
      continue;
    }
    char digits[5];
    for (int k = 4; k >= 0; --k) {
      digits[k] = char('!' + v % 85);
      v /= 85;
    }
    for (size_t k = 0; k < n + 1; ++k) put(digits[k]);
  }
  return out + "~>";
}

// The PostScript section of the file.
inline std::string Text(const Form& f) {
  const std::string& e = f.lineEnd;
  const int mode = f.channels == 1 ? 1 : f.channels == 4 ? 4 : 3;
  const bool perPixel = f.blockSize == 1 && f.channels > 1;
  // The samples in file order: per pixel, or each row's channel rows of a
  // block each (padded).
  std::vector<unsigned char> data;
  for (int y = 0; y < f.height; ++y) {
    if (perPixel) {
      for (int x = 0; x < f.width; ++x)
        for (int c = 0; c < f.channels; ++c) data.push_back(f.sample(x, y, c));
    } else {
      const int block = f.blockSize < f.width ? f.width : f.blockSize;
      for (int c = 0; c < f.channels; ++c)
        for (int x = 0; x < block; ++x) data.push_back(x < f.width ? f.sample(x, y, c) : 0xEE);
    }
  }
  std::string body;
  if (f.encoding == 2) {
    static const char* digits = "0123456789ABCDEF";
    for (size_t i = 0; i < data.size(); ++i) {
      body += digits[data[i] >> 4];
      body += digits[data[i] & 15];
      if (i % 32 == 31) body += e;
    }
  } else if (f.encoding == 7) {
    body = ASCII85(data, e);
  } else {
    body.assign(data.begin(), data.end());
  }
  // The procedure that reads the data, one string per source.
  const std::string source = f.encoding == 7 ? "A85" : "currentfile";
  const std::string read = f.encoding == 2 ? "readhexstring" : "readstring";
  const int sources = perPixel || f.channels == 1 ? 1 : f.channels;
  const int block = f.channels == 1 && f.blockSize < f.width ? f.width : f.blockSize;
  const int length = perPixel ? f.width * f.channels : block;
  std::string defs, procs;
  for (int c = 0; c < sources; ++c) {
    defs += "/s" + std::to_string(c) + " " + std::to_string(length) + " string def" + e;
    procs += "{ " + source + " s" + std::to_string(c) + " " + read + " pop" +
             (perPixel ? std::string() : " 0 " + std::to_string(f.width) + " getinterval") + " } ";
  }
  const std::string op = f.channels == 1 ? std::string("image")
                                         : std::string(perPixel ? "false " : "true ") + std::to_string(f.channels) +
                                               " colorimage";
  const std::string w = std::to_string(f.width), h = std::to_string(f.height);
  std::string t = "%!PS-Adobe-3.0 EPSF-3.0" + e + "%%Creator: Adobe Photoshop Version 7.0" + e +
                  "%%BoundingBox: 0 0 " + std::to_string(f.pointsWide) + " " + std::to_string(f.pointsHigh) + e +
                  "%%EndComments" + e + "%ImageData: " + w + " " + h + " 8 " + std::to_string(mode) + " 0 " +
                  std::to_string(f.blockSize) + " " + std::to_string(f.encoding) + " \"beginimage\"" + e + defs +
                  "/beginimage { " + (f.encoding == 7 ? "/A85 currentfile /ASCII85Decode filter def " : "") +
                  std::to_string(f.pointsWide) + " " + std::to_string(f.pointsHigh) + " scale " + w + " " + h +
                  " 8 [" + w + " 0 0 -" + h + " 0 " + h + "] " + procs + op + " } bind def" + e;
  const std::string label = "beginimage" + e;
  if (f.beginBinary) t += "%%BeginBinary: " + std::to_string(label.size() + body.size()) + e;
  t += label + body;
  if (f.beginBinary) t += e + "%%EndBinary";
  return t + e + "showpage" + e;
}

// A DOS EPS file: its 30-byte header, the PostScript, then the TIFF
// preview's bytes.
inline std::string WithDOSHeader(const std::string& postscript, const std::string& tiff) {
  auto le32 = [](std::string& s, size_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
  };
  std::string f = "\xC5\xD0\xD3\xC6";
  le32(f, 30);
  le32(f, postscript.size());
  le32(f, 0);
  le32(f, 0);
  le32(f, 30 + postscript.size());
  le32(f, tiff.size());
  f += "\xFF\xFF";
  return f + postscript + tiff;
}

}  // namespace rasterepsforms
