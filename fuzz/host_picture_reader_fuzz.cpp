// The host stand-in's picture reader (its TIFF reader group) over a picture
// file shown in a picture box: the picture's TIFF information opened
// (libtiff for a TIFF, the host's own decoding for a JPEG or PNG picture, a
// Photoshop document or a Scitex CT file), its tags read, and its lines
// asked for as the module asks for them, to the end.  A file the reader
// does not serve is answered 68 with nothing left open; a served one gives
// tags within the reader's limits and lines that fit the request.
// Pictures that state more than a million pixels are left out, so that an
// input of a few bytes cannot ask for hundreds of megabytes.  A TIFF
// picture is drawn whole as the host draws it, and last the inks the host
// draws a CMYK picture from are read from the same file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "hostapi/QZSlots.h"
#include "hostapp/Host.h"
#include "hostapp/PictureFile.h"
#include "toolbox/Memory.h"

namespace {

constexpr UInt64 kReaderPixels = UInt64(1) << 20;

UInt32 BigEndian32(const uint8_t* p) {
  return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}

// The pixels a PNG (its header chunk), a JPEG (its first frame header) or
// a Photoshop document (its header) states; 0 for anything else, or when
// the bytes state none.
UInt64 StatedPixels(const uint8_t* data, size_t size) {
  if (size >= 24 && std::memcmp(data, "\x89PNG", 4) == 0) return UInt64(BigEndian32(data + 16)) * BigEndian32(data + 20);
  if (size >= 26 && std::memcmp(data, "8BPS", 4) == 0) return UInt64(BigEndian32(data + 14)) * BigEndian32(data + 18);
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
    size_t i = 2;
    while (i + 4 <= size && data[i] == 0xFF) {
      const uint8_t marker = data[i + 1];
      if (marker == 0xFF) {
        ++i;
        continue;
      }
      const size_t length = (size_t(data[i + 2]) << 8) | data[i + 3];
      const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame) {
        if (i + 9 > size) return 0;
        return UInt64((data[i + 5] << 8) | data[i + 6]) * UInt64((data[i + 7] << 8) | data[i + 8]);
      }
      if (length < 2) return 0;
      i += 2 + length;
    }
  }
  return 0;
}

struct Reader {
  std::unique_ptr<hostapp::QZHost> host;
  SInt16 doc = -1;
  qzsetuprec setup{};
  QZFuncHandle tiff = nullptr;
  std::string path;

  Reader() {
    host = std::make_unique<hostapp::QZHost>();
    path = kfuzz::TempFolder() + "/picture";
    hostapp::Document d;
    hostapp::Item item;
    item.id = 1;
    item.kind = hostapp::ItemKind::Picture;
    item.bounds = hostapp::RectD{10, 10, 110, 160};
    item.picture.file = path;
    d.AddItem(item, 1);
    doc = host->AddDocument(std::move(d));
    setup = host->SetupRecord();
    const QZGroupInfo& info = QZGetGroupInfo(QZGroup::tiff);
    std::vector<SInt32> list{kQZRequestListTag};
    list.insert(list.end(), info.ordinals, info.ordinals + info.count);
    kfuzz::Require(setup.requestgroup(info.tag(), &tiff, list.data(), SInt32(list.size())) == 0,
                   "the reader's group is not given");
  }

  SInt32 Tag(SInt32 number, SInt32* entries) {
    UInt8 isHandle = 0;
    QZTIFFTagValue v{0, nullptr};
    const SInt32 present = QZSlotProc<qzslot::tiff2_tag>(tiff)(number, &isHandle, &v);
    SInt32 value = v.value;
    *entries = present ? 1 : 0;
    if (isHandle && v.handle != nullptr) {
      *entries = SInt32(GetHandleSize(v.handle) / Size(sizeof(SInt32)));
      value = *entries > 0 ? reinterpret_cast<SInt32*>(*v.handle)[0] : -1;
      DisposeHandle(v.handle);
    }
    return present ? value : -1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  // One host for the whole run, never torn down (the stand-in's statics go
  // at exit in no order of ours).
  static Reader& reader = *new Reader;
  if (StatedPixels(data, size) > kReaderPixels) return 0;
  // Each input is a new file, though written where the last one was.
  hostapp::ForgetDecodedPictures();
  {
    std::ofstream out(reader.path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    kfuzz::Require(bool(out), "could not write the temporary file");
  }
  // A TIFF picture as the host draws it (32-bit, floating-point and 16-bit
  // ink samples read line by line), sized from its tags first.
  if (size >= 4 && (std::memcmp(data, "II*", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0)) {
    try {
      const hostapp::PictureGeometry g = hostapp::ReadPictureGeometry(reader.path);
      if (UInt64(g.width) * g.height <= kReaderPixels) {
        const hostapp::PictureImage img = hostapp::ReadPictureFile(reader.path);
        kfuzz::Require(img.width == g.width && img.height == g.height, "a picture of another size than its tags");
        kfuzz::Require(img.rgba.size() == size_t(img.width) * img.height * 4, "RGBA does not fit the picture");
      }
    } catch (const hostapp::PictureError&) {
    }
  }
  auto info = QZSlotProc<qzslot::tiff1_info>(reader.tiff);
  auto begin = QZSlotProc<qzslot::tiff3_readbegin>(reader.tiff);
  auto read = QZSlotProc<qzslot::tiff4_read>(reader.tiff);
  auto end = QZSlotProc<qzslot::tiff5_readend>(reader.tiff);
  const SInt16 opened = info(1, 0, 0, 0, 0);
  SInt32 entries = 0;
  if (opened != 0) {
    kfuzz::Require(opened == 68 || opened == -108, "a picture not served with another answer");
    kfuzz::Require(reader.Tag(256, &entries) == -1, "tags of a picture not served");
    return 0;
  }
  const SInt32 width = reader.Tag(256, &entries);
  const SInt32 height = reader.Tag(257, &entries);
  kfuzz::Require(width >= 1 && height >= 1 && width <= (1 << 20) && height <= (1 << 20), "a size beyond the limits");
  const SInt32 bits = reader.Tag(258, &entries);
  kfuzz::Require(bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16, "bits per sample of no kind");
  const SInt32 colours = reader.Tag(277, &entries);
  SInt32 extra = 0;
  reader.Tag(338, &extra);
  kfuzz::Require(colours >= 1 && extra >= 0 && colours + extra <= 32, "samples per pixel beyond the limits");
  if (UInt64(width) * UInt64(height) <= kReaderPixels) {
    s_tiffreadreq request;
    std::memset(&request, 0, sizeof request);
    request.width = width;
    request.height = height;
    request.bitspersample = UInt8(bits > 8 ? 16 : 8);
    request.samplesperpixel = UInt8(colours);
    request.extrasamples = UInt8(extra);
    request.residualsize = width * (colours + extra) * 4;
    if (begin(&request) == 0) {
      SInt64 lines = 0;
      for (;;) {
        s_tiffreadbuf buffer;
        std::memset(&buffer, 0, sizeof buffer);
        if (read(&buffer) != 0 || buffer.scanlines == 0) break;
        kfuzz::Require(buffer.scanlines > 0 && buffer.pixhndl != nullptr, "lines without data");
        lines += buffer.scanlines;
        // Planar pictures give a line per plane and row.
        kfuzz::Require(lines <= SInt64(height) * (colours + extra), "more lines than the picture has");
      }
    }
    // The picture read half its size each way, each pixel the average of
    // four, where its sides are even.
    if (width % 2 == 0 && height % 2 == 0) {
      request.width = width / 2;
      request.height = height / 2;
      request.residualsize = width * (colours + extra) * 2;
      if (begin(&request) == 0) {
        SInt64 lines = 0;
        for (;;) {
          s_tiffreadbuf buffer;
          std::memset(&buffer, 0, sizeof buffer);
          if (read(&buffer) != 0 || buffer.scanlines == 0) break;
          lines += buffer.scanlines;
          kfuzz::Require(lines <= SInt64(height / 2) * (colours + extra), "more lines than the half picture has");
        }
      }
    }
  }
  end();
  // The inks the host draws a CMYK picture from.
  try {
    hostapp::PictureSamples inks;
    if (hostapp::ReadCMYKSamples(reader.path, &inks)) {
      kfuzz::Require(inks.model == hostapp::SampleModel::kCMYK && inks.width >= 1 && inks.height >= 1,
                     "inks of no picture");
      kfuzz::Require(inks.samples.size() == size_t(inks.width) * inks.height * 4, "inks do not fit the picture");
    }
  } catch (const hostapp::PictureError&) {
  }
  return 0;
}
