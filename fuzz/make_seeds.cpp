// Writes the seed corpora of the fuzz targets: small valid inputs made by
// the system's own writers (the resource-file writer, the resource
// compiler, the picture recorder, the record-database file, the streamed
// forms of strings, tiles, descriptions, palettes, channel records, ink
// sets, pixel engines, in-memory engine copies and channel stores).  Each seed lands in <corpus>/<target>/seed-<what>; other files of
// the corpus (inputs that once crashed) are left alone.
//
//   fuzz_make_seeds fuzz/corpus
//
// The stream targets take a selector byte before the stream: bit 0 chooses
// the byte order (0 big-endian, 1 little-endian), bit 1 a target's variant.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "FuzzEngines.h"
#include "FuzzStreams.h"
#include "RezCompiler.h"
#include "channels/ScratchObj.h"
#include "effects/CLayerEffectsCollection.h"
#include "effects/PSContour.h"
#include "engine/CAliasLayer.h"
#include "engine/CFillLayer.h"
#include "engine/CIEPath.h"
#include "adjustments/HueSaturation.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "engine/PSResourceWriter.h"
#include "engine/BevelContours.h"
#include "foundation/CFileDatabase.h"
#include "photoshop/CPatternContainer.h"
#include "foundation/CStringTable.h"
#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"
#include "foundation/Utilities.h"
#include "imagefiles/CBMPImageFile.h"
#include "imagefiles/CJPEGImageFile.h"
#include "imagefiles/CPictFile.h"
#include "imagefiles/CScitexImageFile.h"
#include "imagefiles/Thumbnails.h"
#include "paths/CPath.h"
#include "pixels/CColorInfo.h"
#include "pixels/CEncapsulatedPixelEngine.h"
#include "pixels/CPaletteInfo.h"
#include "pixels/CPixelInfo.h"
#include "pixels/CTile.h"
#include "pixels/CTilePixelEngine.h"
#include "pixels/DisplayInfo.h"
#include "pixels/DuotoneInfo.h"
#include "pixels/Ink.h"
#include "pixels/CColorInfo.h"
#include "pixels/Ink.h"
#include "pixels/SChannelInfo.h"
#include "toolbox/Memory.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDPictures.h"
#include "toolbox/QDText.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/ResourceFormat.h"
#include "toolbox/Resources.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Seeds are kept small so that the fuzzer's mutations stay cheap.
constexpr size_t kMaxSeedSize = 4096;

// The corpus folder. main sets it from its first argument before any seed function runs, because
// Save builds each path from it.
fs::path gRoot;
// Counts the seeds Save has finished; main prints it at the end.
int gWritten = 0;

// Writes one seed, replacing a file of the same name, so a second run refreshes the seeds and two
// seeds of one target must not share a name. A seed above kMaxSeedSize or a failed write ends the
// program with status 1 instead of leaving a gap in the corpus.
void Save(const std::string& target, const std::string& what, const Bytes& bytes) {
  if (bytes.size() > kMaxSeedSize) {
    std::fprintf(stderr, "seed %s/%s is %zu bytes, more than %zu\n", target.c_str(), what.c_str(), bytes.size(),
                 kMaxSeedSize);
    std::exit(1);
  }
  const fs::path folder = gRoot / target;
  fs::create_directories(folder);
  std::ofstream out(folder / ("seed-" + what), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s/%s\n", target.c_str(), what.c_str());
    std::exit(1);
  }
  ++gWritten;
}

// A stream seed: the selector byte, then the bytes.
Bytes Selected(uint8_t selector, const Bytes& bytes) {
  Bytes out;
  out.push_back(selector);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// Looks at bit 0 alone, so variant bits may be set in the same byte: selector 3 is variant 2 in
// little-endian order.
LStream::Endian EndianOf(uint8_t selector) { return (selector & 1) ? LStream::kLittleEndian : LStream::kBigEndian; }

// Saves the object written in both byte orders, with the variant bits.
template <class T>
void SaveStreamed(const std::string& target, const std::string& what, const T& object, uint8_t variant = 0) {
  // The variant must leave bit 0 clear, since the order is or-ed into it. Variant 2 gives selector
  // 2 for the file ending in -be and 3 for the one ending in -le; a variant of 1 would write both
  // files little-endian.
  for (uint8_t order : {uint8_t(0), uint8_t(1)}) {
    const uint8_t selector = uint8_t(variant | order);
    Save(target, what + (order ? "-le" : "-be"), Selected(selector, kfuzz::Written(object, EndianOf(selector))));
  }
}

// Takes the string by its size, so zero bytes inside it are kept and no terminator is added. The
// Photoshop path records below rely on this.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---------------------------------------------------------------------------
// Resource files and resource descriptions

Bytes StringList(const std::vector<std::string>& strings) {
  // Lays out a 'STR#' body: a big-endian 16-bit count, then strings with a length byte in front. A
  // string must stay within 255 characters, as its length is cut to one byte. The four module
  // texts take 2 + 8 + 6 + 6 + 1 = 23 bytes.
  Bytes b = {uint8_t(strings.size() >> 8), uint8_t(strings.size())};
  for (const std::string& s : strings) {
    b.push_back(uint8_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  return b;
}

// Collects whole resource files under a name and saves them at the end for two targets,
// resource_format and resource_file. Most images are built field by field, to reach layouts that
// the compiler's source text does not spell out; the last file comes from the compiler itself.
// Neither target's seeds get a selector byte.
void ResourceSeeds() {
  std::vector<std::pair<std::string, Bytes>> files;
  files.emplace_back("empty", resfmt::EmptyFile());

  // Kept alive until the images are written: resources point into them.
  const Bytes strings = StringList({"Kelvane", "Show ", "Hide ", ""});
  const Bytes version = {1, 0, 0x80, 0, 0, 0, 3, '1', '.', '0', 3, '1', '.', '0'};
  const Bytes compressed = {0xA8, 0x9F, 0x65, 0x72, 0, 0, 0, 8, 0, 0, 0, 0};
  const Bytes longs = {0, 0, 0, 1, 0, 0, 0, 2};
  {
    resfmt::Image image;
    resfmt::Type str{ResType('STR#'), {}};
    resfmt::Resource r;
    r.id = 20000;
    r.attributes = resPurgeable;
    r.hasName = true;
    r.name = "Module texts";
    r.data = strings.data();
    r.size = UInt32(strings.size());
    // push_back copies the record but not the bytes behind its data pointer, which is why the byte
    // vectors stand outside these blocks.
    str.resources.push_back(r);
    resfmt::Type vers{ResType('vers'), {}};
    resfmt::Resource v;
    v.id = 1;
    v.attributes = resPreload;
    v.data = version.data();
    v.size = UInt32(version.size());
    v.dataOrder = 1;
    vers.resources.push_back(v);
    image.types = {str, vers};
    Bytes out;
    if (resfmt::Serialize(image, &out) != noErr) std::exit(1);
    files.emplace_back("strings-and-version", out);
  }
  {
    resfmt::Image image;
    image.fileAttributes = mapReadOnly;
    resfmt::Type t{ResType('LONG'), {}};
    // The three ids vary one thing each: a negative id, a shorter body (4 bytes for 128, 8 for the
    // others) and a name. The name is filled in for all three, but hasName is true for 129 alone.
    for (SInt16 id : {SInt16(-2), SInt16(128), SInt16(129)}) {
      resfmt::Resource r;
      r.id = id;
      r.hasName = id == 129;
      r.name = "second";
      r.data = longs.data();
      r.size = id == 128 ? 4 : 8;
      // Adding 2 keeps the value from going negative before it turns unsigned: ids -2, 128 and 129
      // give 0, 130 and 131. The 'zip ' resource below takes 100, which falls between them, so the
      // order of the data differs from the order of the types.
      r.dataOrder = UInt64(id + 2);
      r.nameOrder = 1;
      t.resources.push_back(r);
    }
    resfmt::Type z{ResType('zip '), {}};
    resfmt::Resource c;
    c.id = 7;
    // The compressed attribute is set by hand next to ready-made bytes; nothing in this function
    // compresses anything.
    c.attributes = resCompressed | resLocked;
    c.data = compressed.data();
    c.size = UInt32(compressed.size());
    c.dataOrder = 100;
    z.resources.push_back(c);
    image.types = {t, z};
    Bytes out;
    if (resfmt::Serialize(image, &out) != noErr) std::exit(1);
    files.emplace_back("read-only-compressed", out);
  }
  {
    // No reserved bytes after the header, an empty resource, a map header
    // that is not a copy of the file's header.
    resfmt::Image image;
    image.headerReserved.clear();
    image.mapHeaderIsCopy = false;
    std::memset(image.mapHeader, 0x5A, sizeof image.mapHeader);
    resfmt::Type t{ResType('PREF'), {}};
    resfmt::Resource r;
    r.id = 20000;
    r.reserved = 0x01020304;
    // The record's data and size are left as they were constructed, which makes this the empty
    // resource.
    t.resources.push_back(r);
    image.types = {t};
    Bytes out;
    if (resfmt::Serialize(image, &out) != noErr) std::exit(1);
    files.emplace_back("compact-layout", out);
  }
  {
    // In the item list, "array word - 1" stores the number of items less one, the form 'DITL'
    // uses, so its single item gives a count word of 0. The closing "align word" pads the item to
    // an even length.
    rezc::Compiler compiler;
    const char* source =
        "resource 'STR#' 26000 \"Style names\" purgeable {\n"
        "    strings { \"Soft shadow\" \"Glow\" }\n"
        "}\n"
        "resource 'DITL' 128 {\n"
        "    array word - 1 {\n"
        "        { long 0  rect 160, 230, 180, 300  byte 4  pstring \"OK\"  align word }\n"
        "    }\n"
        "}\n";
    Bytes out;
    if (!compiler.AddSource(source, "seed.r") || !compiler.Write(&out)) std::exit(1);
    files.emplace_back("compiled", out);
  }
  for (const auto& [what, bytes] : files) {
    Save("resource_format", what, bytes);
    Save("resource_file", what, bytes);
    // The file target changes files of odd size: both parities.
    Bytes padded = bytes;
    padded.push_back(0);
    // One added byte turns an even size odd and an odd size even, so whichever parity the file
    // has, its partner is in the corpus too.
    Save("resource_file", what + "-padded", padded);
  }
}

// These seeds are source text for the compiler, saved as written. They are not compiled here, so a
// source with mistakes can be a seed without stopping this program.
void RezSeeds() {
  Save("rezc", "strings-and-version", Text(
      "# Comments run to the end of the line.\n"
      "resource 'STR#' 20000 \"Module texts\" purgeable {\n"
      "    strings {\n"
      "        \"Kelvane\"\n"
      "        \"Show \" \"and more\"  // joined\n"
      "    }\n"
      "}\n"
      "\n"
      "resource 'vers' 1 {\n"
      "    byte 1  byte 0x00  byte 0x80  byte 0\n"
      "    word 0\n"
      "    pstring \"1.0\"\n"
      "    pstring \"1.0, layer effects for page items\"\n"
      "}\n"));
  // Numbers sit at the ends of their ranges: -128 for a byte, 65535 for a word, and for a long
  // both the lowest signed value and 0xFFFFFFFF. The id is a sum, an array is empty and another is
  // nested two deep, which takes the parser through its recursive cases.
  Save("rezc", "every-field", Text(
      "/* Every kind of field. */\n"
      "resource 'TEST' 20000 + 3 \"All\" sysheap locked protected preload {\n"
      "    byte -128 word 65535 long -2147483648 long 0xFFFFFFFF\n"
      "    fixed 1.5 fixed -0.25 ostype 'ZVG3' point 10, -20 rect 1, 2, 3, 4\n"
      "    pstring \"caf\\xE9\\t\\\"q\\\"\" cstring \"zero\\n\" string \"\\\\raw\\r\"\n"
      "    hex \"0A0B 0C\" fill 3 align long align word\n"
      "    array byte { { byte 1 } { byte 2 } }\n"
      "    array long { }\n"
      "    array { { array word - 1 { { word 'AB' } } } }\n"
      "}\n"
      "resource 'TEST' -32768 { }\n"));
  // Two items make the count word 1 here. The dialog names item list 128, the id of the list above
  // it, and its resource name holds a letter outside ASCII.
  Save("rezc", "dialog-items", Text(
      "resource 'DITL' 128 {\n"
      "    array word - 1 {\n"
      "        { long 0  rect 160, 230, 180, 300  byte 4  pstring \"OK\"  align word }\n"
      "        { long 0  rect 20, 20, 40, 300  byte 8  pstring \"Hello\"  align word }\n"
      "    }\n"
      "}\n"
      "resource 'DLOG' 128 \"Über\" {\n"
      "    rect 40, 40, 240, 360  word 5  byte 1 byte 0  byte 0 byte 0  long 0\n"
      "    word 128  pstring \"Effects\"  align word  word 0\n"
      "}\n"));
  // Each line breaks a rule: the same type and id appear twice, 256 does not fit a byte, and the
  // last resource has a three-letter type, a word for its id and an unknown field.
  Save("rezc", "mistakes", Text(
      "resource 'STR#' 1 { strings { \"a\" } }\n"
      "resource 'STR#' 1 { byte 256 }\n"
      "resource 'bad' x { unknown 1 }\n"));
}

// ---------------------------------------------------------------------------
// Pictures

Bytes PictureBytes(PicHandle pic) {
  // Takes the picture over: its bytes are copied and the handle is killed, so the caller must not
  // use it again. The length comes from the handle, because a picture's own size word has just 16
  // bits.
  const Size n = GetHandleSize(reinterpret_cast<Handle>(pic));
  Bytes b(reinterpret_cast<uint8_t*>(*pic), reinterpret_cast<uint8_t*>(*pic) + n);
  KillPicture(pic);
  return b;
}

// Runs draw while a picture is being recorded and returns the picture's bytes. Recording belongs
// to the current port, so a private 32-bit world is made current first. ClosePicture has to come
// before the old port is restored, or the recording would be ended on the wrong port.
template <class Draw>
Bytes Record(const Rect& frame, Draw draw) {
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  GetGWorld(&savedPort, &savedDevice);
  GWorldPtr world = nullptr;
  if (NewGWorld(&world, 32, &frame, nullptr, nullptr, 0) != noErr) std::exit(1);
  SetGWorld(world, nullptr);
  PicHandle pic = OpenPicture(&frame);
  if (pic == nullptr) std::exit(1);
  draw(world);
  ClosePicture();
  SetGWorld(savedPort, savedDevice);
  DisposeGWorld(world);
  return PictureBytes(pic);
}

// A small world of the given depth holding a diagonal pattern of colours.
GWorldPtr Source(SInt16 depth, const Rect& r) {
  // The caller owns the world returned and must dispose of it. The previous port and device are
  // put back before returning, so this can be called between recordings without redirecting later
  // drawing.
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  GetGWorld(&savedPort, &savedDevice);
  GWorldPtr world = nullptr;
  if (NewGWorld(&world, depth, &r, nullptr, nullptr, 0) != noErr) std::exit(1);
  SetGWorld(world, nullptr);
  for (SInt16 v = r.top; v < r.bottom; ++v)
    for (SInt16 h = r.left; h < r.right; ++h) {
      // Red steps with the column, green with the row, and blue alternates like a chequerboard.
      // The mask makes red wrap: column 7 gives 0xE000, column 8 gives 0x10000, which is cut to 0.
      const RGBColor c = {UInt16((h * 0x2000) & 0xFFFF), UInt16((v * 0x3000) & 0xFFFF),
                          UInt16(((h + v) % 2) ? 0xFFFF : 0)};
      SetCPixel(h, v, &c);
    }
  SetGWorld(savedPort, savedDevice);
  return world;
}

void PictureSeeds() {
  const Rect frame = {0, 0, 40, 60};
  Save("pict", "shapes", Record(frame, [](GWorldPtr) {
         const RGBColor red = {0xFFFF, 0, 0}, blue = {0, 0, 0xFFFF};
         Rect r = {4, 4, 20, 30};
         PenSize(2, 3);
         FrameRect(&r);
         RGBForeColor(&red);
         r = {10, 30, 30, 55};
         PaintOval(&r);
         Pattern grey;
         GetQDGlobalsGray(&grey);
         RGBForeColor(&blue);
         r = {22, 2, 38, 28};
         FillRoundRect(&r, 8, 6, &grey);
         // Undoes the 2 by 3 pen set at the start, so the lines and the arc are recorded with a
         // pen change before them and a plain pen in force.
         PenNormal();
         MoveTo(2, 2);
         LineTo(20, 8);
         LineTo(58, 38);
         r = {5, 35, 35, 58};
         FrameArc(&r, 45, 200);
         InvertOval(&r);
       }));
  Save("pict", "polygon-region-clip", Record(frame, [](GWorldPtr) {
         PolyHandle poly = OpenPoly();
         MoveTo(10, 2);
         LineTo(30, 20);
         LineTo(5, 25);
         LineTo(10, 2);
         ClosePoly();
         PaintPoly(poly);
         FramePoly(poly);
         KillPoly(poly);
         RgnHandle rgn = NewRgn();
         // While the region is open, the lines that follow build its outline instead of being
         // drawn. They must return to the starting point (35, 5) before CloseRgn hands the shape
         // over.
         OpenRgn();
         MoveTo(35, 5);
         LineTo(55, 15);
         LineTo(40, 35);
         LineTo(35, 5);
         CloseRgn(rgn);
         PaintRgn(rgn);
         // A Rect is top, left, bottom, right, so this clip ends at row 30 and column 50. The
         // region reaches row 35 and column 55, so its frame is cut on two sides. The wide
         // rectangle afterwards opens the clip again.
         const Rect clip = {0, 0, 30, 50};
         ClipRect(&clip);
         FrameRgn(rgn);
         DisposeRgn(rgn);
         const Rect all = {-32767, -32767, 32767, 32767};
         ClipRect(&all);
       }));
  Save("pict", "text-and-comments", Record(frame, [](GWorldPtr) {
         TextFont(applFont);
         TextSize(9);
         TextFace(bold);
         MoveTo(2, 12);
         // Pascal strings written with a hexadecimal length byte. The escape ends where it should
         // because 'H', and 'p' in the next string, are not hexadecimal digits; a text starting
         // with a to f would be swallowed into the escape.
         static const unsigned char kHello[] = "\x05Hello";
         DrawString(kHello);
         TextSize(14);
         TextFace(normal);
         MoveTo(4, 30);
         static const unsigned char kPage[] = "\x04page";
         DrawString(kPage);
         // Two comments, one without data and one with six bytes from a handle, so that both forms
         // of the record are in the seed.
         PicComment(100, 0, nullptr);
         Handle data = NewHandle(6);
         std::memcpy(*data, "effect", 6);
         PicComment(200, 6, data);
         DisposeHandle(data);
       }));
  for (SInt16 depth : {SInt16(1), SInt16(8), SInt16(32)}) {
    const Rect small = {0, 0, 6, 9};
    // The drawing callback refers to this world, so it must live until Record has returned; it is
    // disposed of after the seed is saved.
    GWorldPtr source = Source(depth, small);
    Save("pict", "bits-" + std::to_string(depth), Record(frame, [&](GWorldPtr world) {
           // The source has 6 rows and 9 columns and this target 12 and 18, so the first copy is
           // scaled exactly by two.
           const Rect dst = {2, 2, 14, 20};
           CopyBits(GetPortBitMapForCopyBits(source), GetPortBitMapForCopyBits(world), &small, &dst, srcCopy,
                    nullptr);
           // A second copy through a mask region (not at 8 bits, whose
           // colour table alone takes 2 KB).
           if (depth == 8) return;
           RgnHandle mask = NewRgn();
           const Rect m = {20, 20, 30, 32};
           RectRgn(mask, &m);
           // An 18 by 18 target scales rows by 3 and columns by 2. The mask region lies inside it,
           // so only part of this copy shows.
           const Rect dst2 = {18, 18, 36, 36};
           CopyBits(GetPortBitMapForCopyBits(source), GetPortBitMapForCopyBits(world), &small, &dst2, srcOr, mask);
           DisposeRgn(mask);
         }));
    DisposeGWorld(source);
  }

  // A version 1 picture, written by hand: one-byte opcodes, a clip region,
  // a rectangle and a line.
  const Bytes v1 = {0x00, 0x00, 0, 0, 0, 0, 0, 20, 0, 20,
                    0x11, 0x01,                                    // version 1
                    0x01, 0x00, 0x0A, 0, 0, 0, 0, 0, 20, 0, 20,    // clip
                    0x31, 0, 2, 0, 2, 0, 10, 0, 10,                // paint rect
                    0x20, 0, 1, 0, 1, 0, 18, 0, 15,                // line
                    0xFF};
  // The picture carries no selector byte, like the recorded ones. Its numbers are big-endian, and
  // its leading size word is left at 0.
  Save("pict", "version-1", v1);
}

// ---------------------------------------------------------------------------
// Record databases and streams

struct Long : LStreamable {
  // Wraps a plain 32-bit number as a streamable object, because PutData takes objects that can
  // write themselves.
  explicit Long(SInt32 v) : value(v) {}
  void read(LStream& in) override { in >> value; }
  void write(LStream& out) const override { out << value; }
  SInt32 value;
};

// Returns the whole file. A file that cannot be opened gives an empty result, not an error.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void DatabaseSeeds() {
  const std::string& folder = kfuzz::TempFolder();
  // Builds a database file on disk, lets fill put records into it, and saves the file's bytes as
  // the seed. The file itself is the input, so no selector byte is added.
  auto make = [&](const std::string& what, auto fill) {
    const std::string path = folder + "/" + what + ".db";
    FSSpec spec;
    // The file must not exist yet, so "not found" is the one answer accepted. A file of the same
    // name already in the folder ends the program.
    if (tbfiles::PathToSpec(path, &spec) != fnfErr) std::exit(1);
    {
      CFileDatabase db(spec);
      db.Open(CDatabase::kReadWrite);
      fill(db);
      // Save and Close run inside the block, and the database object is gone before the file is
      // read back below, so the seed holds the finished file.
      db.Save();
      db.Close();
    }
    Save("file_database", what, ReadFile(path));
  };
  make("empty", [](CFileDatabase&) {});
  make("records", [](CFileDatabase& db) {
    CStringTable names;
    names.append("Soft shadow");
    names.append("Glow");
    db.PutData(kCStringTableResType, 26000, names);
    Long pref(6);
    db.PutData(TSysType(UInt32(0x50524546)), 20000, pref);  // 'PREF'
    Long tabs(3);
    db.PutData(TSysType(UInt32(0x5442574C)), 20000, tabs);  // 'TBWL'
    // The same type as the record above with the id -1: one type then holds two records, one of
    // them under a negative id.
    db.PutData(TSysType(UInt32(0x5442574C)), -1, tabs);
  });
}

void StringTableSeeds() {
  CStringTable empty;
  SaveStreamed("string_table", "empty", empty);
  CStringTable some;
  some.append("Kelvane");
  some.append("");
  // 255 characters is the longest text whose length still fits one byte. Next to it stand an empty
  // string and one with a byte above ASCII, the other edge cases of an entry.
  some.append(std::string(255, 'x'));
  some.append("caf\xE9");
  SaveStreamed("string_table", "some", some);
}

void DataStreamSeeds() {
  for (uint8_t order : {uint8_t(0), uint8_t(1)}) {
    LHandleStream out(EndianOf(order));
    // The stream is a run of steps: a number from 0 to 6, then the value that goes with it. One
    // seed thus passes through strings, wide strings, handles and nested streams, and a mutation
    // of a single number changes how the bytes after it are taken.
    out << uint8_t(0) << std::string("hello");
    out << uint8_t(1) << std::wstring(L"wide \u00E9");
    Handle h = NewHandle(5);
    std::memcpy(*h, "block", 5);
    out << uint8_t(2) << h;
    out << uint8_t(3) << h;
    // The handle is written twice, under steps 2 and 3, and can be released now because the stream
    // holds the bytes.
    DisposeHandle(h);
    // The nested stream is made with exactly the six bytes that "stream" needs, and in the order
    // of the outer one.
    LDataStream data(SInt32(6), EndianOf(order));
    data.WriteData("stream", 6);
    out << uint8_t(4);
    data.write(out);
    LHandleStream handleStream(EndianOf(order));
    handleStream << SInt32(42) << std::string("inner");
    out << uint8_t(5);
    handleStream.write(out);
    out << uint8_t(6) << uint8_t(0) << std::string("other order");
    out << uint8_t(0) << SInt32(0);  // an empty string
    Save("data_stream", order ? "every-read-le" : "every-read-be", Selected(order, kfuzz::StreamBytes(out)));
  }
}

// ---------------------------------------------------------------------------
// Pixel model

SPixelInfo Describe(PixelMode mode, SInt32 lo, SInt32 hi, SInt32 colBytes, SInt32 rowBytes, SInt32 planeBytes,
                    double width, double height) {
  // Fills in a description without checking the steps against each other. Interleaved pixels use a
  // column step of all the channels and a plane step of 1; planar ones use a plane step of row
  // bytes times height. For CMYK, 3 by 2 with 16-byte rows, that is 32.
  SPixelInfo s;
  s.dpi = 72;
  // CRect takes top, left, bottom, right, so the height comes before the width, opposite to the
  // order of this function's parameters.
  s.bounds = CRect(0, 0, height, width);
  s.loPlane = lo;
  s.hiPlane = hi;
  s.colBytes = colBytes;
  s.rowBytes = rowBytes;
  s.planeBytes = planeBytes;
  s.mode = mode;
  s.whiteIsZero = false;
  return s;
}

void FillPixels(CTile& tile) {
  // Writes the whole buffer, row padding included, so no unset byte reaches a seed. As 37 is odd,
  // the pattern runs through all 256 values before it repeats: byte 7 is 259, cut to 3.
  unsigned char* p = tile.buffer();
  for (SInt32 i = 0; i < tile.bytes(); ++i) p[i] = uint8_t(i * 37);
}

void PixelSeeds() {
  struct Case {
    const char* what;
    SPixelInfo info;
    bool map;
  };
  // The formats cover one channel, interleaved and planar colour, and two-byte samples. In the
  // 16-bit grey case the column step is 2, a row of three pixels takes 6 bytes and the plane 12.
  const Case cases[] = {
      {"grey", Describe(kImageModeGrayScale, 0, 0, 1, 4, 16, 4, 4), false},
      {"rgb-interleaved-map", Describe(kImageModeRGBColor, 0, 2, 3, 9, 1, 3, 2), true},
      {"cmyk-planar", Describe(kImageModeCMYKColor, 0, 3, 1, 16, 32, 3, 2), false},
      {"grey16", Describe(kImageModeGray16, 0, 0, 2, 6, 12, 3, 2), true},
      {"lab", Describe(kImageModeLabColor, 0, 2, 3, 6, 1, 2, 2), false},
  };
  for (const Case& c : cases) {
    CTile tile(c.info, nullptr);
    FillPixels(tile);
    if (c.map) {
      unsigned char* map = tile.makeOpacityMap(true);
      // Two differing entries keep the map from being uniform, so its contents matter when the
      // tile is read back.
      map[0] = 0;
      map[1] = 128;
    }
    SaveStreamed("tile", c.what, tile);
    // write is virtual: a copy of the description alone writes the
    // description record.
    const CPixelInfo description(static_cast<const CPixelInfo&>(tile));
    SaveStreamed("pixel_info", c.what, description);
    // The same description goes out again with selector bit 1 set, which picks the target's other
    // variant for identical bytes.
    SaveStreamed("pixel_info", std::string(c.what) + "-stored", description, 2);
  }
  CTile plain;
  SaveStreamed("tile", "default", plain);
  {
    CTile indexed(Describe(kImageModeIndexedColor, 0, 0, 1, 4, 8, 4, 2), nullptr);
    FillPixels(indexed);
    indexed.mType = kImageModeRGBColor;
    // The three tables run differently, so swapped tables would show: entry 200 is 200, 55 and
    // 100.
    for (int i = 0; i < 256; ++i) {
      indexed.mColorTable[0][i] = uint8_t(i);
      indexed.mColorTable[1][i] = uint8_t(255 - i);
      indexed.mColorTable[2][i] = uint8_t(i / 2);
    }
    indexed.SetIndexValid(200, false);
    indexed.SetTransparencyIndex(3);
    SaveStreamed("tile", "indexed", indexed);
    // Copying through a base reference cuts the tile down to its palette part. Writing the tile
    // itself would give the tile record, as the write is virtual.
    const CPaletteInfo palette(static_cast<const CPaletteInfo&>(indexed));
    const SPaletteInfo plainPalette(static_cast<const SPaletteInfo&>(indexed));
    SaveStreamed("palette_info", "indexed", palette);
    SaveStreamed("palette_info", "indexed-plain", plainPalette, 2);
    // The version-2 form, for the plain palette.
    for (uint8_t order : {uint8_t(0), uint8_t(1)}) {
      // downsave is a call of its own and not the object's write, so SaveStreamed cannot make this
      // seed. The stream is written per byte order here, with selectors 2 and 3.
      LHandleStream out(EndianOf(order));
      indexed.downsave(out, 2);
      Save("palette_info", order ? "version-2-le" : "version-2-be", Selected(uint8_t(2 | order), kfuzz::StreamBytes(out)));
    }
  }
  {
    // Version 1 of the plain palette: version, type and tables only.
    LHandleStream out(LStream::kBigEndian);
    // Two 32-bit numbers and four tables of 256 bytes make 8 + 1024 = 1032 bytes, before the
    // selector byte. Selector 2 marks the plain palette in big-endian order.
    out << SInt32(1) << SInt32(kImageModeGrayScale);
    for (int t = 0; t < 4; ++t)
      for (int i = 0; i < 256; ++i) out << uint8_t(i);
    Save("palette_info", "version-1-be", Selected(2, kfuzz::StreamBytes(out)));
  }
  CPaletteInfo grey;
  SaveStreamed("palette_info", "grey", grey);
}

void ChannelSeeds() {
  SChannelInfo plain;
  SaveStreamed("channel_info", "default", plain);
  SChannelInfo spot("PANTONE 185 C", CColorInfo(uint8_t(0), uint8_t(200), uint8_t(180), uint8_t(0), false), 0.75);
  spot.SetSpot(true);
  spot.SetAlphaChannelIndex(2);
  unsigned char curve[256];
  // A falling ramp, easy to tell from an identity curve. The array is used again for the older
  // record below, so it must keep its contents.
  for (int i = 0; i < 256; ++i) curve[i] = uint8_t(255 - i);
  spot.SetCurve(&curve);
  spot.SetUnicodeName(std::wstring(L"Spot \u00C4"));
  SaveStreamed("channel_info", "spot-curve-unicode", spot);
  SChannelInfo alpha("Alpha 1", CColorInfo(uint8_t(255), uint8_t(0), uint8_t(0)), 0.5);
  SaveStreamed("channel_info", "alpha-rgb", alpha);
  // The older record without length and Unicode name.
  for (uint8_t order : {uint8_t(0), uint8_t(1)}) {
    LHandleStream out(EndianOf(order));
    // The fields go out by hand in the order of the record: tag, name, colour, opacity, alpha
    // index and spot flag. The final true announces the 256 curve bytes that follow; the alpha
    // record has no curve set, so the one from the spot record is used.
    out << SChannelInfo::kTagCI02 << alpha.GetNameString();
    alpha.GetColor().write(out);
    out << alpha.Opacity() << alpha.GetAlphaChannelIndex() << alpha.IsSpot() << true;
    out.WriteData(curve, sizeof curve);
    Save("channel_info", order ? "ci02-le" : "ci02-be", Selected(order, kfuzz::StreamBytes(out)));
  }
}

void DuotoneSeeds() {
  DuotoneInfo empty;
  SaveStreamed("duotone_info", "empty", empty);
  DuotoneInfo d;
  d.SetInk(0, Ink(1, 2, 3, 4, kDisplayCMYKColorMode), "Black");
  d.SetInk(1, Ink(65535, 0, 0, 0, kDisplayRGBColorMode), "PANTONE 185 C");
  // Two inks are set and the count says two; the count is a value of its own and has to be set as
  // well.
  d.SetInkCount(2);
  SaveStreamed("duotone_info", "two-inks", d);

  // The Photoshop duotone block: version, ink count, four inks, four
  // 64-byte names, four 28-byte curves, dot gain, eleven overprint inks.
  Bytes block;
  // High byte first whatever the machine, because the Photoshop block is big-endian. That is also
  // why its selector below is 2, with bit 0 clear.
  auto u16 = [&block](unsigned v) {
    block.push_back(uint8_t(v >> 8));
    block.push_back(uint8_t(v));
  };
  u16(1);
  // The count is 3, yet four ink records, names and curves follow: the block has four fixed
  // places, and the count tells how many are in use.
  u16(3);
  for (unsigned i = 0; i < 4; ++i) {
    u16(2);
    u16(i);
    u16(i + 10);
    u16(i + 20);
    u16(0xFFFF);
  }
  for (const char* name : {"Cyan", "Black", "Orange", ""}) {
    // A name field has 64 bytes, the first being the length, so a name may have at most 63
    // characters. The rest stays zero, and the last name is empty.
    Bytes field(64, 0);
    field[0] = uint8_t(std::strlen(name));
    std::memcpy(field.data() + 1, name, std::strlen(name));
    block.insert(block.end(), field.begin(), field.end());
  }
  for (unsigned i = 0; i < 112; ++i) block.push_back(uint8_t(i));
  u16(20);
  for (unsigned i = 0; i < 11; ++i) {
    u16(0);
    u16(i);
    u16(0);
    u16(0);
    u16(0);
  }
  // The parts add up to 2 + 2 + 40 + 256 + 112 + 2 + 110 = 524 bytes. A different constant would
  // mean that this layout and the reader's have come apart, so the program stops before saving a
  // seed.
  if (block.size() != size_t(DuotoneInfo::kPhotoshopBlockSize)) std::exit(1);
  Save("duotone_info", "photoshop-block", Selected(2, block));
}

// ---------------------------------------------------------------------------
// Paths

Bytes PathStream(const CPath& path, LStream::Endian endian) {
  LHandleStream out(endian);
  path.write(&out);
  return kfuzz::StreamBytes(out);
}

// Two paths one after the other in one stream, for the boolean operations.
void SaveBooleanPair(const std::string& what, const CPath& a, const CPath& b) {
  // Nothing separates the two paths in the stream: the second begins where the first ends. Their
  // order therefore decides which is the first operand, which matters for an operation such as
  // subtraction.
  for (uint8_t order : {uint8_t(0), uint8_t(1)}) {
    LHandleStream out(EndianOf(order));
    a.write(&out);
    b.write(&out);
    Save("path_boolean", what + (order ? "-le" : "-be"), Selected(order, kfuzz::StreamBytes(out)));
  }
}

// Goes along the top, down the right side and back along the bottom; closing the contour supplies
// the left side. Rectangles made here run in the same direction as long as l < r and t < b.
void AddRect(CPath& p, double l, double t, double r, double b) {
  p.MoveTo(l, t);
  p.LineTo(r, t);
  p.LineTo(r, b);
  p.LineTo(l, b);
  p.CloseSubPath();
}

// A circle of four cubics.
void AddCircle(CPath& p, double cx, double cy, double r) {
  // The usual control-point distance for a quarter circle drawn as one cubic; a radius of 30 gives
  // about 16.57. Each curve starts where the last one ended, so the four must stay in this order.
  const double k = 0.5522847498307936 * r;
  p.MoveTo(cx + r, cy);
  p.CurveTo(cx + r, cy + k, cx + k, cy + r, cx, cy + r, false);
  p.CurveTo(cx - k, cy + r, cx - r, cy + k, cx - r, cy, false);
  p.CurveTo(cx - r, cy - k, cx - k, cy - r, cx, cy - r, false);
  p.CurveTo(cx + k, cy - r, cx + r, cy - k, cx + r, cy, false);
  p.CloseSubPath();
}

void BooleanSeeds() {
  {
    CPath a, b;
    AddRect(a, 0, 0, 100, 100);
    // The squares share the area from 50 to 100 both ways, so the two outlines cross at exactly
    // two points.
    AddRect(b, 50, 50, 150, 150);
    SaveBooleanPair("overlapping-squares", a, b);
  }
  {
    CPath a, b;
    AddRect(a, 0, 0, 100, 80);
    // The centre lies on the square's right side, so half of the circle is inside. With rows from
    // 10 to 70 it stays clear of the corners, which leaves line-to-curve crossings on one side
    // only.
    AddCircle(b, 100, 40, 30);
    SaveBooleanPair("square-and-circle", a, b);
  }
  {
    // A frame (a square with a square hole) and a bar across it.
    CPath a, b;
    AddRect(a, 0, 0, 100, 100);
    // Both squares run the same way round, so the inner one is a hole under the even-odd rule but
    // would be filled under the non-zero rule.
    AddRect(a, 25, 25, 75, 75);
    AddRect(b, -10, 40, 110, 60);
    SaveBooleanPair("frame-and-bar", a, b);
  }
  {
    // Squares sharing a side, and a triangle.
    CPath a, b;
    AddRect(a, 0, 0, 50, 50);
    // The two squares meet along x = 50 without overlapping, which gives coincident edges. The
    // triangle then crosses both squares, with its tip on the line of that shared side.
    AddRect(b, 50, 0, 100, 50);
    b.MoveTo(20, 40);
    b.LineTo(80, 40);
    b.LineTo(50, 90);
    b.CloseSubPath();
    SaveBooleanPair("shared-side", a, b);
  }
  {
    // A self-crossing figure eight and two circles.
    CPath a, b;
    // The first and third strokes cross at (50, 50), so the contour cuts itself before the second
    // path comes in. The two circles, spanning 5 to 55 and 45 to 95, also overlap each other.
    a.MoveTo(0, 0);
    a.LineTo(100, 100);
    a.LineTo(100, 0);
    a.LineTo(0, 100);
    a.CloseSubPath();
    AddCircle(b, 30, 50, 25);
    AddCircle(b, 70, 50, 25);
    SaveBooleanPair("figure-eight-and-circles", a, b);
  }
}

void PathSeeds() {
  CPath empty;
  CPath shapes;
  shapes.MoveTo(10, 10);
  shapes.LineTo(90, 10);
  shapes.CurveTo(95, 30, 95, 60, 90, 80, false);
  shapes.CurveTo(60, 95, 30, 95, 10, 80, true);
  shapes.CloseSubPath();
  // A second contour that is left open and holds a quadratic curve, beside the closed one of lines
  // and cubics.
  shapes.MoveTo(30, 30);
  shapes.QuadTo(50, 20, 70, 30);
  shapes.LineTo(50, 60);
  CPath open;
  open.MoveTo(0.5, 0.25);
  // A fractional start and a coordinate of a million test the range of the numbers. EndPath
  // finishes the contour without closing it.
  open.LineTo(-20, 1e6);
  open.EndPath();
  const std::pair<const char*, const CPath*> paths[] = {{"empty", &empty}, {"shapes", &shapes}, {"open", &open}};
  for (const auto& [what, path] : paths) {
    for (uint8_t order : {uint8_t(0), uint8_t(1)})
      Save("path_stream", std::string(what) + (order ? "-le" : "-be"), Selected(order, PathStream(*path, EndianOf(order))));
  }
  {
    // The older contour record: tag 'CN01', no closed-by-force flag (the
    // byte before the path's 31-byte trailer for a one-contour path).
    CPath one;
    one.MoveTo(1, 2);
    one.CurveTo(3, 4, 5, 6, 7, 8, false);
    one.CloseSubPath();
    Bytes b = PathStream(one, LStream::kBigEndian);
    // The patch below works on fixed positions, so the writer's output is checked first: long
    // enough, and with the tag 'CN02' at offset 8. If the stream form changes, the program stops
    // here and does not save a spoiled seed.
    if (b.size() < 8 + 4 + 32 || std::memcmp(b.data() + 8, "CN02", 4) != 0) std::exit(1);
    b[11] = '1';
    // Counting 32 back from the end passes the 31 trailer bytes and lands on the flag. This holds
    // for a path of one contour; with more, earlier flags would be left in place.
    b.erase(b.end() - 32);
    Save("path_stream", "cn01-be", Selected(0, b));
  }
  // Photoshop path records for the image sizes the target picks by its
  // selector: 0 is 100 x 100, 1 is 200 x 100, 3 is 30000 x 20000.
  for (const auto& [selector, width, height] :
       {std::tuple<uint8_t, SInt32, SInt32>{0, 100, 100}, {1, 200, 100}, {3, 30000, 20000}}) {
    std::string records;
    SInt32 length = 0;
    // The image size goes into the records, so the same shapes give different bytes for each
    // selector. The length is an output that is not needed here, since the string knows its own
    // size.
    shapes.WritePShopPath(length, width, height, records);
    Save("photoshop_path", "shapes-" + std::to_string(selector), Selected(selector, Text(records)));
  }
  std::string records;
  SInt32 length = 0;
  open.WritePShopPath(length, 100, 100, records);
  // A clipboard and an initial fill rule record after the path.
  records.append(1, '\0');
  records.append(1, '\x07');
  records.append(24, '\0');
  records.append(1, '\0');
  records.append(1, '\x08');
  records.append(24, '\0');
  Save("photoshop_path", "open-with-rule-records", Selected(0, Text(records)));
  BooleanSeeds();
}


// ---------------------------------------------------------------------------
// Pixel engines and channel stores

// An engine or a store written in each byte order.
template <class T>
void SaveEngine(const std::string& target, const std::string& what, const T& engine) {
  // Calls the object's own write in each order. There is no variant here, so the selector is just
  // the byte order.
  for (uint8_t order : {uint8_t(0), uint8_t(1)}) {
    LHandleStream out(EndianOf(order));
    engine.write(out);
    Save(target, what + (order ? "-le" : "-be"), Selected(order, kfuzz::StreamBytes(out)));
  }
}

void EngineSeeds() {
  // The engine stream of engines over tiles of several formats.
  CTile grey(Describe(kImageModeGrayScale, 0, 0, 1, 16, 64, 4, 4), nullptr);
  FillPixels(grey);
  // Three interleaved pixels need 9 bytes, but the rows are 16 bytes apart, so the padding at the
  // row ends is part of the test.
  CTile rgb(Describe(kImageModeRGBColor, 0, 2, 3, 16, 1, 3, 2), nullptr);
  FillPixels(rgb);
  unsigned char* map = rgb.makeOpacityMap(true);
  map[0] = 0;
  map[1] = 128;
  CTile grey16(Describe(kImageModeGray16, 0, 0, 2, 16, 32, 3, 2), nullptr);
  FillPixels(grey16);
  // At one bit a pixel, nine columns take two bytes, the second one mostly unused. The plane is 16
  // * 5 = 80 bytes.
  CTile bitmap(Describe(kImageModeBitmap, 0, 0, 1, 16, 80, 9, 5), nullptr);
  FillPixels(bitmap);

  {
    CTilePixelEngine plain(&grey);
    SaveEngine("pixel_engine", "grey", plain);

    // Tile settings, a transfer curve, channel records and duotone inks.
    CTilePixelEngine full(&rgb);
    full.SetMinimumTileWidth(1);
    full.SetMinimumTileHeight(1);
    full.SetMaximumTileWidth(2);
    full.SetMaximumTileHeight(1);
    // Asked after the size limits are set, so that the tiles are counted under them. The result
    // itself is not used.
    full.GetTileCount();
    unsigned char curve[256];
    for (int i = 0; i < 256; ++i) curve[i] = uint8_t(255 - i);
    full.SetTransferCurves(&curve, true);
    full.AddChannelRecord("Alpha 1", CColorInfo(uint8_t(10), uint8_t(20), uint8_t(30)), 0.5, false, -1);
    full.AddChannelRecord("Spot", CColorInfo(uint8_t(200), uint8_t(100), uint8_t(0)), 0.75, true, -1);
    DuotoneInfo duotone;
    duotone.SetInk(0, Ink(1, 2, 3, 4, kDisplayCMYKColorMode), "Black");
    duotone.SetInkCount(1);
    full.SetDuotoneInfo(duotone);
    SaveEngine("pixel_engine", "rgb-curve-records-duotone", full);

    // The older form without the last flag, and the chequerboard block
    // that may follow the flags.
    LHandleStream out(LStream::kBigEndian);
    plain.write(out);
    // The older form is made from the current one: the fourth letter of the tag becomes '1' and
    // the last byte, the newer flag, is taken off. This depends on that flag being the last thing
    // the engine writes.
    Bytes pe01 = kfuzz::StreamBytes(out);
    pe01[3] = '1';
    pe01.pop_back();
    Save("pixel_engine", "pe01-be", Selected(0, pe01));
    // Fetched from the stream again because pe01 is now a changed copy. The block is appended in
    // big-endian order, so this seed exists in that order alone.
    Bytes chequer = kfuzz::StreamBytes(out);
    const uint8_t block[] = {'C', 'H', 'Q', 'R', 0, 0, 0, 8, 255, 255, 255, 204, 204, 204};
    chequer.insert(chequer.end(), std::begin(block), std::end(block));
    Save("pixel_engine", "chequerboard-be", Selected(0, chequer));
  }

  // In-memory copies of the same engines, with their stores.
  struct Case {
    const char* what;
    const CTile* tile;
  };
  const Case cases[] = {{"grey", &grey}, {"rgb-map", &rgb}, {"grey16", &grey16}, {"bitmap", &bitmap}};
  for (const Case& c : cases) {
    CTilePixelEngine source(c.tile);
    // The function makes a new engine that belongs to the caller, so it is held by a smart pointer
    // and released after each case.
    std::unique_ptr<CEncapsulatedPixelEngine> copy(CreateCEncapsulatedPixelEngine(source));
    SaveEngine("encapsulated_engine", c.what, *copy);
  }
  CEncapsulatedPixelEngine empty;
  SaveEngine("encapsulated_engine", "empty", empty);
}

void ChannelStoreSeeds() {
  // Channels of each depth, resident or on disk, one with a curve and one
  // without rows, in a store over a new cache file.
  ScratchObj store(false);
  store.Initialize();
  SaveEngine("channel_store", "empty", store);
  // Each row is width, height and depth in bits. A width of 33 at one bit does not fill its last
  // byte, and the last row has no pixels at all.
  const SInt32 dims[][3] = {{33, 7, 1}, {20, 9, 8}, {6, 5, 16}, {0, 0, 8}};
  SInt32 first = 0;
  for (const auto& d : dims) {
    // The 8-bit channels, the empty one among them, are the ones not kept resident, so the store
    // holds both kinds.
    const bool resident = d[2] != 8;
    const SInt32 key = store.NewChannel(d[0], d[1], d[2], 0, 0, resident ? 1 : 0, resident, false);
    // Remembers the first channel for the curve attached below; 0 stands for "none yet".
    if (first == 0) first = key;
    // The length is asked of the store and not worked out from the dimensions, since the store
    // decides how rows are packed. An empty channel answers 0 and is not written to.
    const SInt32 length = store.GetChannelSize(key);
    Bytes bytes(static_cast<size_t>(length));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 29 + 3);
    if (length > 0) store.WriteToChannel(key, 0, length, bytes.data());
  }
  unsigned char curve[256];
  for (int i = 0; i < 256; ++i) curve[i] = uint8_t(i / 2);
  store.AttachCurveToChannel(first, &curve);
  SaveEngine("channel_store", "four-channels", store);
}



// ---------------------------------------------------------------------------
// Layer effects and contours

void EffectSeeds() {
  CLayerEffectsCollection empty;
  SaveStreamed("layer_effects", "empty", empty);

  CLayerEffectsCollection shadow;
  shadow.SetOuterShadowBlur(4.5);
  shadow.SetOuterShadowDistance(2.5);
  SaveStreamed("layer_effects", "drop-shadow", shadow);

  // The contour is handed over by pointer in each round, so it is made before the loop and
  // outlives the sets that use it.
  PSContour cone;
  cone.SetName(std::wstring(L"Cone"));
  cone.AppendPoint(PSContourPoint(0, 0));
  cone.AppendPoint(PSContourPoint(128, 255));
  cone.AppendPoint(PSContourPoint(255, 0));
  for (SInt32 version : {1, 2}) {
    CLayerEffectsCollection all;
    all.SetVersion(version);
    all.SetOuterShadowKnocksOut(true);
    all.SetInnerShadowAngle(-30.0);
    all.SetOuterGlowIntensity(300);
    all.SetOuterGlowContour(&cone);
    all.SetInnerGlowEdge(true);
    all.SetBevelStyle(kPillowEmboss);
    all.SetBevelShadowBlendMode(kLinearBurnBlend);
    all.SetColorFillBlendColor(Ink(1, 2, 3, 4, kDisplayCMYKColorMode));
    all.Enable(effectsig::kCommonState, true);
    // The effects carry a version of their own besides the set's, so each one is given it too.
    // This comes after the setters and goes through the set by index.
    for (SInt32 i = 0; i < all.GetEffectCount(); ++i) AsLayerEffect(all.GetLayerEffectByIndex(i))->SetVersion(version);
    const std::string what = "every-kind-v" + std::to_string(version);
    SaveStreamed("layer_effects", what, all);
    SaveStreamed("layer_effects", what + "-export", all, 2);
    // The selector bits are those the layer-effects target reads: 2 turns the export on, 4 picks
    // export version 0, and 8 passes true as the last argument of the 'lfx2' export. With the byte
    // order the selectors are 14 and 15.
    SaveStreamed("layer_effects", what + "-export-short", all, 2 | 4 | 8);
    // The same set as 'lrFX' data, which the reader takes from documents.
    for (TPhotoShopExportVersion v : {kPhotoShopExportVersion0, kPhotoShopExportVersion1}) {
      LHandleStream out(LStream::kBigEndian);
      all.ExportToPhotoShop(out, 120, v);
      // Exported data is big-endian, so the selector is 0 and there is no little-endian twin. Two
      // set versions by two export versions make four files.
      Save("layer_effects", "lrfx-" + std::to_string(v) + "-" + what, Selected(0, kfuzz::StreamBytes(out)));
    }
  }
}

void ContourSeeds() {
  PSContour linear;
  linear.SetName(std::wstring(L"Linear"));
  linear.AppendPoint(PSContourPoint(0, 0));
  linear.AppendPoint(PSContourPoint(255, 255));
  SaveStreamed("contour", "linear", linear);
  PSContour ring;
  // The name here is a narrow string with a byte above ASCII, while the linear contour has a wide
  // one, so both ways of naming are covered.
  ring.SetName(std::string("Ring \xA5"));
  ring.SetHeader(1);
  ring.SetPreCount(3);
  ring.SetTrailing1(-1);
  // Steps of 51 give six points, from 0 to 255. The heights wrap at 256: x = 51 gives 357, so 101.
  // Odd positions get flag 1 and even ones 0.
  for (SInt16 x = 0; x <= 255; x += 51) {
    PSContourPoint p(x, SInt16((x * 7) % 256));
    p.SetFlags(x % 2 ? 1 : 0);
    ring.AppendPoint(p);
  }
  SaveStreamed("contour", "ring", ring);
  SaveStreamed("contour", "empty", PSContour());
}

// Contour files: a list of two contours, an empty list, and lists whose
// signature or version stops the read.  A list is only made by reading, so
// its header is written here and the contours by their own writer.
// The records of the image-resource writer, one per selector variant.
void ResourceRecordSeeds() {
  // Default records suffice, as the kind of record is what varies. The variants 0, 2, 4 and 6 use
  // selector bits 1 and 2 and leave bit 0 to the byte order.
  SaveStreamed("resource_records", "halftone", HalfToneInfo(), 0);
  SaveStreamed("resource_records", "transfer", transferFunction(), 2);
  SaveStreamed("resource_records", "printflags", PSPrinterFlags(), 4);
  SaveStreamed("resource_records", "japanese", printerFlags(), 6);
}

void ContourListSeeds() {
  PSContour cone;
  cone.SetName(std::string("Cone"));
  cone.AppendPoint(PSContourPoint(0, 0));
  cone.AppendPoint(PSContourPoint(128, 255));
  cone.AppendPoint(PSContourPoint(255, 0));
  PSContour linear;
  linear.SetName(std::wstring(L"Linear"));
  linear.AppendPoint(PSContourPoint(0, 0));
  linear.AppendPoint(PSContourPoint(255, 255));
  struct Case {
    const char* what;
    UInt32 signature;
    SInt16 version;
    std::vector<const PSContour*> contours;
  };
  // The first two lists are well formed. The third differs in the last byte of its signature and
  // the fourth in its version, and both still carry a contour after the header.
  const Case cases[] = {{"two", 0x38424653, 1, {&cone, &linear}},
                        {"empty", 0x38424653, 1, {}},
                        {"signature", 0x38424658, 1, {&cone}},
                        {"version", 0x38424653, 2, {&linear}}};
  for (const Case& c : cases) {
    for (uint8_t order : {uint8_t(0), uint8_t(1)}) {
      LHandleStream out(EndianOf(order));
      out << c.signature << c.version << SInt32(c.contours.size());
      for (const PSContour* p : c.contours) p->write(out);
      Save("contour_list", std::string(c.what) + (order ? "-le" : "-be"), Selected(order, kfuzz::StreamBytes(out)));
    }
  }
}

// The engine's path records: without a path, with a path of two contours,
// shown and not.
void EnginePathSeeds() {
  CPath* shapes = new CPath();
  shapes->MoveTo(10, 10);
  shapes->LineTo(90, 10);
  shapes->CurveTo(95, 30, 95, 60, 90, 80, false);
  shapes->CloseSubPath();
  shapes->MoveTo(30, 30);
  shapes->LineTo(50, 60);
  const CPrivateImageEngine::CIEPath empty("Work Path", nullptr, PathID(), false);
  const CPrivateImageEngine::CIEPath full("Clip", shapes, PathID(), true);
  SaveStreamed("engine_path", "empty", empty);
  SaveStreamed("engine_path", "shapes", full);
}

// ---------------------------------------------------------------------------
// Pattern stores

struct PatternStore {
  // Gives a pattern store the write method that SaveStreamed expects. It keeps a reference, so the
  // store has to outlive it; here it is a temporary that lasts for one call.
  const CPatternContainer& store;
  void write(LStream& out) const { store.WritePatterns(out); }
};

void PatternSeeds() {
  CPatternContainer empty;
  SaveStreamed("patterns", "empty", PatternStore{empty});
  CPatternContainer some;
  SPixelInfo s;
  s.bounds = CRect(0, 0, 3, 5);
  s.mode = kImageModeRGBColor;
  s.loPlane = 0;
  s.hiPlane = 2;
  s.colBytes = 1;
  s.rowBytes = 16;
  s.planeBytes = 48;
  s.whiteIsZero = false;
  auto* tile = new CTile(s, nullptr);
  // The description above calls for three planes of 48 bytes, and 48 is 16 bytes times 3 rows;
  // hence 144. The bound must follow if that description changes.
  for (SInt32 i = 0; i < 144; ++i) tile->buffer()[i] = UInt8(i * 7);
  some.StorePattern(L"Dots", "dots", tile);
  // A pattern with a name and an id but no tile, the case of a store entry without pixels.
  some.StorePattern(L"Empty", "none", nullptr);
  SaveStreamed("patterns", "two", PatternStore{some});
}

// Image-layer records

// The record alone, as the engine's stream carries it after the tag.
struct ImageLayerBody {
  // The same kind of adapter as PatternStore: it leads write to writedata, so the record goes out
  // without the tag in front of it.
  const CImageLayer& layer;
  void write(LStream& out) const { layer.writedata(out); }
};

void ImageLayerSeeds() {
  // The layers below point to this engine, so it is declared before them and destroyed after them.
  CImageEngine engine;
  engine.Initialise(kfuzz::SmallRGB(6, 8), 0);
  CImageLayer plain(&engine, CRect(0, 0, 6, 8), kMultiplyBlend, false);
  plain.SetName("Layer");
  plain.SetUnicodeName(std::wstring(L"Layer \u00DC"));
  SaveStreamed("image_layer", "plain", ImageLayerBody{plain});
  CImageLayer effects(&engine, CRect(1, 2, 5, 7), kScreenBlend, false);
  effects.SetOpacity(0.5);
  effects.ReplaceMask(nullptr);
  auto* fx = new CLayerEffectsCollection();
  fx->EnableOuterShadow(true);
  fx->SetOuterShadowBlur(3.5);
  fx->EnableBevel(true);
  effects.SetLayerEffects(fx);
  SaveStreamed("image_layer", "mask-and-effects", ImageLayerBody{effects});
  CImageLayer adjustment(&engine, true);
  SaveStreamed("image_layer", "adjustment", ImageLayerBody{adjustment});
}


// The engine's record after its pixel-engine and store records (the
// engine_stream target writes those itself).
struct EngineTail {
  const CPrivateImageEngine& engine;
  void write(LStream& out) const {
    // Writes the engine whole, then its first two parts alone, and passes on what the whole has
    // beyond them: with 900 bytes in all and 700 in the parts, the last 200. This holds only while
    // the engine's write starts with these two parts in this order, and all the streams share one
    // byte order.
    LHandleStream whole(out.GetEndian()), prefix(out.GetEndian());
    engine.write(whole);
    // The class names in front of write call the base versions directly. A plain call would be
    // virtual and write the whole engine again.
    engine.CPixelEngine::write(prefix);
    engine.ScratchObj::write(prefix);
    const std::vector<uint8_t> all = kfuzz::StreamBytes(whole);
    out.WriteData(all.data() + prefix.GetLength(), SInt32(all.size()) - prefix.GetLength());
  }
};

void EngineStreamSeeds() {
  SPixelInfo s;
  s.bounds = CRect(0, 0, 4, 4);
  s.loPlane = 0;
  s.hiPlane = 2;
  s.colBytes = 1;
  s.rowBytes = 16;
  s.planeBytes = 64;
  s.mode = kImageModeRGBColor;
  s.whiteIsZero = false;
  // Sets an engine up with one 4 by 4 image layer at the bottom and returns that layer's id, which
  // the Add calls need as the place to insert after. Each seed uses a new engine, so no layers
  // carry over.
  auto fresh = [&](CImageEngine& e) -> CLayerID {
    e.Initialise(s, 0);
    auto* bottom = new CImageLayer(&e, CRect(0, 0, 4, 4), 0, false);
    e.AppendLayer(bottom);
    return bottom->GetLayerID();
  };
  {
    CImageEngine e;
    fresh(e);
    SaveStreamed("engine_stream", "image-layer", EngineTail{e});
  }
  {
    CImageEngine e;
    const CLayerID after = fresh(e);
    CLayerID id;
    e.AddLevelsLayer(after, id);
    levelRecordArray levels;
    levels.records[0] = levelRecord{4, 250, 2, 251, 120};
    // Has to come before the next Add call: id is overwritten by each one, and the levels belong
    // to the layer just made. The later ids are not used.
    e.SetLayerLevels(id, &levels);
    e.AddCurveLayer(after, id);
    e.AddBrightnessContrastLayer(after, id, 10, -20);
    e.AddColorBalanceLayer(after, id);
    e.AddHueLayer(after, id);
    e.AddColorMixingLayer(after, id);
    SaveStreamed("engine_stream", "adjustments-1", EngineTail{e});
  }
  {
    CImageEngine e;
    const CLayerID after = fresh(e);
    CLayerID id;
    // The remaining adjustments go into a seed of their own; each seed has to stay within
    // kMaxSeedSize, and Save ends the program otherwise.
    e.AddSelectiveColorLayer(after, id);
    e.AddThreshholdLayer(after, id, 128);
    e.AddInvertLayer(after, id);
    e.AddPosterizeLayer(after, id, 4);
    SaveStreamed("engine_stream", "adjustments-2", EngineTail{e});
  }
  {
    CImageEngine e;
    const CLayerID after = fresh(e);
    CLayerID id;
    e.AddSolidColorLayer(after, id, Ink(65535, 0, 0, 0, kDisplayRGBColorMode));
    auto* pattern = new CPatternAdjustmentLayer(&e);
    // Names a pattern that is not stored in this engine, so the layer is written without the
    // pattern it refers to.
    pattern->SetPattern(L"P", "p");
    pattern->SetScale(2.0);
    e.AppendLayer(pattern);
    e.AppendLayer(new CGradientAdjustmentLayer(&e));
    auto* shape = new CShapeLayer(&e);
    auto* path = new CPath();
    path->MoveTo(0, 0);
    path->LineTo(3, 0);
    path->LineTo(3, 3);
    path->CloseSubPath();
    shape->SetPath(path);
    e.AppendLayer(shape);
    auto* filter = new CPhotoFilterAdjustmentLayer(&e);
    PhotoFilter* record = new PhotoFilter();
    filter->SetPhotoFilter(record);
    // Drops the reference held since the record was made. The layer has been given the record just
    // before, so the order of the two calls matters.
    record->Release();
    e.AppendLayer(filter);
    SaveStreamed("engine_stream", "fills", EngineTail{e});
  }
  {
    CImageEngine e;
    const CLayerID after = fresh(e);
    e.AddAliasLayer(after, CPoint(1, 2), CRect(0, 0, 2, 2), 3);
    auto* path = new CPath();
    path->MoveTo(0, 0);
    path->LineTo(2, 0);
    path->LineTo(0, 2);
    path->CloseSubPath();
    e.AddClippingPath(path, "Clip");
    e.StorePattern(L"Empty", "e", nullptr);
    e.AddAlphaChannel();
    SaveStreamed("engine_stream", "alias-paths-patterns", EngineTail{e});
  }
}

void HueSeeds() {
  CHueSettings v2;
  v2.SetMaster(30, -20, 10);
  v2.SetIndexedSetting(0, 15, 40, -5);
  SaveStreamed("hue_settings", "version-2", v2);
  // A copy of the same settings with just the version changed, so the two seeds differ in their
  // form and not in their values.
  CHueSettings v1 = v2;
  v1.SetVersion(1);
  SaveStreamed("hue_settings", "version-1", v1);
  CHueSettings colourise;
  colourise.SetColorizationState(true);
  colourise.SetColorization(200, 60, -30);
  SaveStreamed("hue_settings", "colourise", colourise);
  // Photoshop bodies: version 2 has the stream form's layout.
  SaveStreamed("hue_settings", "photoshop-2", v2, 2);
}


// Colour values, inks and ICC profiles

Bytes BigEndianWritten(const LStreamable& object) {
  // Writes into a fixed 8192-byte stream, always big-endian. The colour seeds made with it carry
  // no selector byte.
  LDataStream out(8192, LStream::kBigEndian);
  object.write(out);
  const auto* p = static_cast<const uint8_t*>(out.GetBuffer());
  // The marker stands after the last byte written, so it gives the length used; the rest of the
  // buffer is left out.
  return Bytes(p, p + out.GetMarker());
}

void ColourValueSeeds() {
  CColorInfo black;
  Save("colour_value", "black", BigEndianWritten(black));
  CColorInfo spot;
  spot.SetInk(Ink(0x2020, 0x3130, 0x3043, 0, kDisplayPantoneColorMode));  // '  100C'
  spot.AddInk(Ink(1, 2, 3, 4, kDisplayInkListEntry));
  spot.SetUnicodeName(L"Spot");
  const uint8_t profile[16] = {0, 0, 0, 16, 'a', 'c', 's', 'p'};
  spot.SetICCProfile(profile, 16);
  Bytes withInks = BigEndianWritten(spot);
  const Bytes ink = BigEndianWritten(Ink(0x3130, 0x3030, 0x2020, 0, kDisplayFocoltoneColorMode));
  // A second record straight after the colour, so that the reader goes on from the end of the
  // first one.
  withInks.insert(withInks.end(), ink.begin(), ink.end());
  Save("colour_value", "spot-and-ink", withInks);
  CColorInfo lab;
  lab.SetNewLab(200, 100, 50);
  Bytes cl03;
  {
    LDataStream out(1024, LStream::kBigEndian);
    lab.downsave(out, CColorInfo::kTagCL03);
    const auto* p = static_cast<const uint8_t*>(out.GetBuffer());
    cl03.assign(p, p + out.GetMarker());
  }
  Save("colour_value", "lab-cl03", cl03);
  Save("colour_value", "cl02", Bytes{'C', 'L', '0', '2', 0x80, 0, 0xFF, 0, 0, 0, 0x7F, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
}

void Put32(Bytes& b, uint32_t v) {
  // Appends the number with the high byte first, as ICC profiles want it: shifts of 24, 16, 8 and
  // 0.
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// A profile of the given tags, each at the offset it is appended at.
Bytes ProfileOf(uint32_t space, const std::vector<std::pair<uint32_t, Bytes>>& tags) {
  Bytes p(128, 0);
  Put32(p, uint32_t(tags.size()));
  // The tag data starts after the 128-byte header, the 4-byte count and 12 bytes per tag. For the
  // three tags of the grey profile that is 132 + 36 = 168; its first tag has 17 bytes, so the
  // second starts at 185.
  uint32_t at = uint32_t(132 + 12 * tags.size());
  for (const auto& t : tags) {
    Put32(p, t.first);
    Put32(p, at);
    Put32(p, uint32_t(t.second.size()));
    at += uint32_t(t.second.size());
  }
  for (const auto& t : tags) p.insert(p.end(), t.second.begin(), t.second.end());
  Bytes head;
  // The profile's size is its first field but is known only now, so it is written over the zeros
  // at the start.
  Put32(head, uint32_t(p.size()));
  std::copy(head.begin(), head.end(), p.begin());
  head.clear();
  Put32(head, 'mntr');
  Put32(head, space);
  Put32(head, 'XYZ ');
  std::copy(head.begin(), head.end(), p.begin() + 12);
  Put32(head, 'acsp');
  std::copy(head.begin(), head.end(), p.begin() + 36);
  return p;
}

Bytes Tag(uint32_t type, const Bytes& body) {
  // A tag's data begins with its type and four zero bytes, so it is always 8 bytes longer than its
  // body.
  Bytes t;
  Put32(t, type);
  Put32(t, 0);
  t.insert(t.end(), body.begin(), body.end());
  return t;
}

void ProfileModelSeeds() {
  Bytes desc;
  // The length counts the closing zero: four letters and the zero make 5.
  Put32(desc, 5);
  for (char c : std::string("Grey")) desc.push_back(uint8_t(c));
  desc.push_back(0);
  Bytes curve;
  Put32(curve, 3);
  for (uint16_t v : {0, 0x8000, 0xFFFF}) curve.push_back(uint8_t(v >> 8)), curve.push_back(uint8_t(v));
  Bytes xyz;
  // Signed numbers with 16 bits of fraction: 0x10000 is 1.0, 0xF6D6 about 0.9642 and 0xD32D about
  // 0.8249, the D50 white point.
  for (uint32_t v : {0xF6D6u, 0x10000u, 0xD32Du}) Put32(xyz, v);
  Save("icc_profile", "grey", ProfileOf('GRAY', {{'desc', Tag('desc', desc)}, {'kTRC', Tag('curv', curve)},
                                                  {'wtpt', Tag('XYZ ', xyz)}}));
  // A small lut16 tag with a B2A0 entry, and the same tag alone.
  Bytes lut;
  lut.insert(lut.end(), {3, 3, 2, 0});
  // Entries 0, 4 and 8 of the 3 by 3 matrix are 1.0 and the others 0, so the matrix is the
  // identity.
  for (int i = 0; i < 9; ++i) Put32(lut, i % 4 == 0 ? 0x10000 : 0);
  lut.insert(lut.end(), {0, 2, 0, 2});
  // Two-byte values for 3 input tables of 2 entries, a grid of 2 * 2 * 2 points with 3 outputs
  // each, and 3 output tables of 2 entries: 6 + 24 + 6 = 36 values. The numbers must match the
  // channels, grid and entries given above.
  for (int i = 0; i < 3 * 2 + 3 * 8 + 3 * 2; ++i) lut.push_back(uint8_t(i >> 8)), lut.push_back(uint8_t(i * 17));
  const Bytes mft2 = Tag('mft2', lut);
  Save("icc_profile", "lut", ProfileOf('RGB ', {{'A2B0', mft2}, {'B2A0', mft2}, {'tech', Tag('sig ', Bytes{'c', 'r', 't', ' '})}}));
  Save("icc_profile", "lut-tag", mft2);
}

}  // namespace

// Image files written by our own writers, from small engines over tiles.
template <class File, class... Args>
Bytes WriteImageFile(const CPixelEngine& source, size_t skip, Args... args) {
  // Makes an empty temporary file, lets the writer class fill it, and returns its bytes less the
  // first skip ones. The extra arguments go on to the class's constructor after the file.
  const std::string path = kfuzz::TempFolder() + "/seed-image";
  const FSSpec spec = kfuzz::WriteTempFile("seed-image", nullptr, 0);
  {
    // The writer is closed and destroyed at the end of this block, before the file is opened again
    // for reading.
    File file(CFileSpec(spec), args...);
    file.SetEmbedProfiles(false);
    file.Create(source);
    file.Close();
  }
  std::ifstream in(path, std::ios::binary);
  Bytes bytes{std::istreambuf_iterator<char>(in), {}};
  // The same name serves for each call, so the file is removed to let the next writer start
  // afresh.
  std::remove(path.c_str());
  // A file no longer than the part to skip is returned whole, not emptied.
  if (bytes.size() > skip) bytes.erase(bytes.begin(), bytes.begin() + std::ptrdiff_t(skip));
  return bytes;
}

void ImageFileSeeds() {
  // The widths 13, 11 and 7 leave padding in the rows: 39 of 48 bytes, 11 of 16 and 28 of 32. The
  // engines made below refer to these tiles, which must stay alive until the last file is written.
  CTile rgb(Describe(kImageModeRGBColor, 0, 2, 3, 48, 1, 13, 6), nullptr);
  FillPixels(rgb);
  CTile grey(Describe(kImageModeGrayScale, 0, 0, 1, 16, 16 * 5, 11, 5), nullptr);
  FillPixels(grey);
  CTile cmyk(Describe(kImageModeCMYKColor, 0, 3, 4, 32, 1, 7, 3), nullptr);
  FillPixels(cmyk);
  CTile bitmap(Describe(kImageModeBitmap, 0, 0, 1, 16, 80, 40, 5), nullptr);
  FillPixels(bitmap);
  CTilePixelEngine rgbEngine(&rgb), greyEngine(&grey), cmykEngine(&cmyk), bitmapEngine(&bitmap);
  // Pictures without their 512-byte preamble, as a picture handle holds them.
  Save("pict_scan", "ours-rgb", WriteImageFile<CPictFile>(rgbEngine, 512));
  Save("pict_scan", "ours-grey", WriteImageFile<CPictFile>(greyEngine, 512));
  Save("pict_scan", "ours-bitmap", WriteImageFile<CPictFile>(bitmapEngine, 512));
  Save("scitex", "ours-rgb", WriteImageFile<CScitexCTImageFile>(rgbEngine, 0));
  Save("scitex", "ours-cmyk", WriteImageFile<CScitexCTImageFile>(cmykEngine, 0));
  Save("jpeg", "ours-rgb", WriteImageFile<CJPEGImageFile>(rgbEngine, 0, 0.75));
  Save("jpeg", "ours-grey", WriteImageFile<CJPEGImageFile>(greyEngine, 0, 0.1));
  Save("jpeg", "ours-cmyk", WriteImageFile<CJPEGImageFile>(cmykEngine, 0, 1.0));
  Save("bmp", "ours-rgb", WriteImageFile<CBMPImageFile>(rgbEngine, 0));
  Save("bmp", "ours-grey", WriteImageFile<CBMPImageFile>(greyEngine, 0));
  Save("bmp", "ours-bitmap", WriteImageFile<CBMPImageFile>(bitmapEngine, 0));
  // Bitmaps in memory: the same files without their 14-byte file header.
  Save("bmp_engine", "ours-rgb", WriteImageFile<CBMPImageFile>(rgbEngine, 14));
  Save("bmp_engine", "ours-grey", WriteImageFile<CBMPImageFile>(greyEngine, 14));

  // The thumbnail engine of an RGB source, and one without pixels; channel
  // display records (selector bit 1).
  CEncapsulatedPixelEngine* thumb = nullptr;
  if (thumbnails::PrepareRequiredThumbnail(&rgbEngine, 9, 9, &thumb) == kThumbnailDone && thumb != nullptr) {
    // Rounds the row up to a multiple of 16, so a width of 9 gives (9 + 15) & ~15 = 16. The buffer
    // then has four planes of R * h bytes. Of the thumbnail just its size is used; the pixels are
    // a pattern.
    const SInt32 w = thumb->width(), h = thumb->height(), R = (w + 15) & ~15;
    auto* buffer = static_cast<unsigned char*>(std::calloc(size_t(4 * R * h), 1));
    for (SInt32 i = 0; i < 4 * R * h; ++i) buffer[i] = static_cast<unsigned char>(i * 7);
    CRGBAPixelEngine rgba(buffer, 4 * R * h, w, h, R, R * h, 3);
    SaveEngine("rgba_engine", "thumbnail", rgba);
    delete thumb;
  }
  // No buffer, yet a size of 3 by 2 with rows of 16 and planes of 32 bytes, so the engine
  // describes pixels it does not have.
  CRGBAPixelEngine none(nullptr, 0, 3, 2, 16, 32, 3);
  SaveEngine("rgba_engine", "no-pixels", none);
  DisplayInfo spot;
  spot.ResetToDefault();
  spot.SetOpacity(45);
  spot.SetSpot(true);
  spot.GetInk() = Ink(100, 200, 300, 0, 0);
  SaveStreamed("rgba_engine", "display-info", spot, 2);
}

// ---------------------------------------------------------------------------
// Pixel engines over host material and the engines that adapt others

// A field of a TIFF directory: tag, type (1 BYTE, 2 ASCII, 3 SHORT, 4 LONG,
// 5 RATIONAL: numerator and denominator one after the other) and values.
struct TiffField {
  uint16_t tag;
  uint16_t type;
  // Values are kept as 32-bit numbers whatever the type; HandTIFF narrows them when writing. A
  // RATIONAL takes two values, so it needs an even number of them.
  std::vector<uint32_t> values;
};

// A TIFF laid out by hand: the header, one directory of the fields (with
// the offsets and byte counts of the pieces, tags 273 and 279, or 324 and
// 325 when `tiled`), the values that do not fit their entries, then the
// pieces of pixel data as given.
Bytes HandTIFF(bool big, std::vector<TiffField> fields, const std::vector<Bytes>& pieces, bool tiled) {
  std::vector<uint32_t> counts;
  for (const Bytes& piece : pieces) counts.push_back(uint32_t(piece.size()));
  // The offsets are not known yet, but their number is. Zeros hold the places, so that the field
  // counts in the layout; the real offsets are put in once the values before the pieces have been
  // placed.
  fields.push_back({uint16_t(tiled ? 324 : 273), 4, std::vector<uint32_t>(pieces.size(), 0)});
  fields.push_back({uint16_t(tiled ? 325 : 279), 4, counts});
  // A TIFF directory must have its tags in ascending order. Sorting comes before any place is
  // worked out, as the places are kept by index.
  std::sort(fields.begin(), fields.end(), [](const TiffField& a, const TiffField& b) { return a.tag < b.tag; });
  // The bytes of one stored value, not of one TIFF value: a RATIONAL is 8 bytes but comes as two
  // values of 4.
  auto unit = [](uint16_t type) -> uint32_t { return type == 3 ? 2 : type == 4 ? 4 : type == 5 ? 4 : 1; };
  // Where each field's values lie when they do not fit the entry.
  uint32_t at = 8 + 2 + 12 * uint32_t(fields.size()) + 4;
  // 0 means that the values fit their entry. No real place can be 0, as the header and the
  // directory come first.
  std::vector<uint32_t> placed(fields.size(), 0);
  for (size_t i = 0; i < fields.size(); ++i) {
    const uint32_t bytes = uint32_t(fields[i].values.size()) * unit(fields[i].type);
    // An entry has room for four bytes. Two SHORTs fit; the three of an RGB depth field take 6
    // bytes and go after the directory. An odd length is rounded up to keep the next place even.
    if (bytes > 4) {
      placed[i] = at;
      at += bytes + (bytes & 1);
    }
  }
  for (TiffField& f : fields)
    if (f.tag == (tiled ? 324 : 273))
      for (size_t k = 0; k < pieces.size(); ++k) {
        // The pieces follow the last placed value and one another without gaps, in the order in
        // which they are appended at the end.
        f.values[k] = at;
        at += uint32_t(pieces[k].size());
      }
  Bytes out;
  auto put = [&](uint32_t v, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) out.push_back(uint8_t(big ? v >> (8 * (n - 1 - k)) : v >> (8 * k)));
  };
  out.push_back(big ? 'M' : 'I');
  out.push_back(big ? 'M' : 'I');
  put(42, 2);
  put(8, 4);
  put(uint32_t(fields.size()), 2);
  for (size_t i = 0; i < fields.size(); ++i) {
    const TiffField& f = fields[i];
    // The count in the entry is in TIFF values, so a RATIONAL counts its pairs.
    const uint32_t n = f.type == 5 ? uint32_t(f.values.size() / 2) : uint32_t(f.values.size());
    put(f.tag, 2);
    put(f.type, 2);
    put(n, 4);
    if (placed[i] != 0) {
      put(placed[i], 4);
    } else {
      uint32_t used = 0;
      for (uint32_t v : f.values) {
        put(v, unit(f.type));
        used += unit(f.type);
      }
      // Short values stand at the front of the four-byte field and zeros fill the rest: a
      // big-endian SHORT of 1 is 00 01 00 00. When nothing is left, no byte is written.
      put(0, 4 - used);
    }
  }
  // A next-directory offset of 0 says that this is the last one.
  put(0, 4);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (placed[i] == 0) continue;
    for (uint32_t v : fields[i].values) put(v, unit(fields[i].type));
    // Must match the rounding made when the places were given out. It does because the values
    // begin at an even offset, so the size is odd exactly after an odd-sized field.
    if (out.size() & 1) out.push_back(0);
  }
  for (const Bytes& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

// `count` samples of `bits` (8 or 16, in the file's byte order) from a
// pattern of their own.
Bytes TiffSamples(size_t count, int bits, bool big, uint32_t seed) {
  Bytes b;
  for (size_t i = 0; i < count; ++i) {
    // The seed number shifts the pattern, so strips, planes and tiles made with different numbers
    // can be told apart. The i / 5 term breaks the steady step of 37.
    const uint32_t v = uint32_t(i * 37 + seed * 11 + (i / 5) * 90);
    if (bits == 16) {
      // Spreads the value over 16 bits: 0x46 becomes 0x4646. Values above 255 wrap, so 0x17E gives
      // 0x7F7E, with two different bytes that show a wrong byte order.
      const uint32_t w = (v * 257) & 0xFFFF;
      b.push_back(uint8_t(big ? w >> 8 : w));
      b.push_back(uint8_t(big ? w : w >> 8));
    } else {
      b.push_back(uint8_t(v));
    }
  }
  return b;
}

// Pixels of colour and alpha, the colour multiplied by the alpha when
// `associated`: alpha runs 0, 128 and 255 along the row.
Bytes AlphaPixels(SInt32 w, SInt32 h, SInt32 colours, bool associated) {
  Bytes b;
  for (SInt32 y = 0; y < h; ++y)
    for (SInt32 x = 0; x < w; ++x) {
      const uint32_t alpha = x % 3 == 0 ? 0 : x % 3 == 1 ? 128 : 255;
      for (SInt32 c = 0; c < colours; ++c) {
        const uint32_t v = uint32_t(40 + 70 * c + 13 * x + 7 * y) & 0xFF;
        // Adding 127 rounds the division to the nearest number. A value of 53 under alpha 128
        // gives (6784 + 127) / 255 = 27, and alpha 0 gives 0 whatever the colour.
        b.push_back(uint8_t(associated ? (v * alpha + 127) / 255 : v));
      }
      b.push_back(uint8_t(alpha));
    }
  return b;
}

void HostPictureEngineSeeds() {
  const std::string target = "host_picture_engine";
  // The fields common to these files: size, depth per sample, no compression, colour kind, number
  // of samples, and 150 pixels per inch both ways. The number of samples is taken from the list of
  // depths, so an alpha channel needs a depth too.
  auto base = [](uint32_t w, uint32_t h, std::vector<uint32_t> bits, uint32_t photometric) {
    return std::vector<TiffField>{{256, 4, {w}},
                                  {257, 4, {h}},
                                  {258, 3, bits},
                                  {259, 3, {1}},
                                  {262, 3, {photometric}},
                                  {277, 3, {uint32_t(bits.size())}},
                                  {282, 5, {150, 1}},
                                  {283, 5, {150, 1}},
                                  {296, 3, {2}}};
  };
  {
    // Grey in two strips.
    std::vector<TiffField> f = base(6, 4, {8}, 1);
    // Two rows a strip: four rows of six pixels make two strips of 12 samples.
    f.push_back({278, 3, {2}});
    Save(target, "grey", HandTIFF(false, f, {TiffSamples(12, 8, false, 1), TiffSamples(12, 8, false, 2)}, false));
  }
  for (const bool associated : {true, false}) {
    // RGB with alpha, big-endian and little-endian.
    std::vector<TiffField> f = base(5, 3, {8, 8, 8, 8}, 2);
    // Tag 338 tells what the extra sample is: 1 for alpha already multiplied into the colour, 2
    // for separate alpha. It must agree with what AlphaPixels is told.
    f.push_back({338, 3, {associated ? 1u : 2u}});
    Save(target, associated ? "rgb-associated-alpha" : "rgb-unassociated-alpha",
         HandTIFF(associated, f, {AlphaPixels(5, 3, 3, associated)}, false));
  }
  {
    // Grey and alpha at 16 bits.
    std::vector<TiffField> f = base(4, 3, {16, 16}, 1);
    f.push_back({338, 3, {2}});
    Save(target, "grey16-alpha", HandTIFF(false, f, {TiffSamples(24, 16, false, 3)}, false));
  }
  {
    // RGB and alpha in planes, one strip a plane.
    std::vector<TiffField> f = base(4, 2, {8, 8, 8, 8}, 2);
    // Tag 284 set to 2 stores the samples in separate planes, so there are four strips of 4 * 2 =
    // 8 samples, one for each sample kind.
    f.push_back({284, 3, {2}});
    f.push_back({338, 3, {2}});
    std::vector<Bytes> planes;
    for (uint32_t p = 0; p < 4; ++p) planes.push_back(TiffSamples(8, 8, false, 5 + p));
    Save(target, "rgb-planar-alpha", HandTIFF(false, f, planes, false));
  }
  {
    // CMYK at 16 bits in files of both parities of size (an odd one is read
    // at 8 bits): the file, and the file with a byte after it.
    std::vector<TiffField> f = base(3, 2, {16, 16, 16, 16}, 5);
    // Tag 332 set to 1 names the inks as CMYK. Three by two pixels of four samples make the 24
    // values.
    f.push_back({332, 3, {1}});
    const Bytes file = HandTIFF(true, f, {TiffSamples(24, 16, true, 7)}, false);
    Save(target, "cmyk16", file);
    Bytes padded = file;
    padded.push_back(0);
    Save(target, "cmyk16-padded", padded);
  }
  {
    // RGB in tiles of 16 x 16, two by two.
    std::vector<TiffField> f = base(20, 18, {8, 8, 8}, 2);
    // Tiles are whole even where the image ends inside them: 20 by 18 pixels need two each way,
    // each of 16 * 16 * 3 = 768 bytes. All four take 3072 bytes, which leaves room under the seed
    // limit for the directory.
    f.push_back({322, 3, {16}});
    f.push_back({323, 3, {16}});
    std::vector<Bytes> tiles;
    for (uint32_t t = 0; t < 4; ++t) tiles.push_back(TiffSamples(16 * 16 * 3, 8, false, 9 + t));
    Save(target, "rgb-tiled", HandTIFF(false, f, tiles, true));
  }
  {
    // CIE Lab, and RGB with an extra sample of no given kind.
    Save(target, "lab", HandTIFF(false, base(3, 3, {8, 8, 8}, 8), {TiffSamples(27, 8, false, 13)}, false));
    std::vector<TiffField> f = base(4, 2, {8, 8, 8, 8}, 2);
    // The value 0 leaves the kind of the fourth sample open, so the reader cannot take it for
    // alpha on the file's word.
    f.push_back({338, 3, {0}});
    Save(target, "rgb-extra-sample", HandTIFF(false, f, {TiffSamples(32, 8, false, 14)}, false));
  }
  {
    // A palette of 4-bit indexes, and a bitmap.
    std::vector<TiffField> f = base(6, 2, {4}, 3);
    std::vector<uint32_t> map;
    for (uint32_t c = 0; c < 3; ++c)
      for (uint32_t i = 0; i < 16; ++i) map.push_back(((i * (c + 3) * 17) & 0xFF) * 257);
    f.push_back({320, 3, map});
    Save(target, "palette4", HandTIFF(true, f, {TiffSamples(6, 8, true, 15)}, false));
    // One-bit rows of 16 pixels take two bytes, so three rows need 6. The samples are used as raw
    // bytes here and in the palette file above.
    Save(target, "bitmap", HandTIFF(false, base(16, 3, {1}, 0), {TiffSamples(6, 8, false, 16)}, false));
  }
  {
    // A resolution whose numerator is above 2^31 (299.97 dpi).
    std::vector<TiffField> f = base(4, 2, {8}, 1);
    for (TiffField& field : f)
      if (field.tag == 282 || field.tag == 283) field.values = {4294967295u, 14317989u};
    // The numerator is 2^32 - 1, which a reader using signed numbers would see as -1.
    Save(target, "grey-rational-resolution", HandTIFF(false, f, {TiffSamples(8, 8, false, 17)}, false));
  }
}

void ModeSwitchSeeds() {
  // Selector, width, height, band height, the rectangle's top, left and its
  // height and width beyond them, then samples.
  struct Seed {
    const char* what;
    std::vector<uint8_t> head;
  };
  // Coordinates beyond the top or left edge are stored as a wrapped byte: -3 goes in as 253. The
  // last two seeds are named for the mode on which they are to be refused.
  const Seed seeds[] = {
      {"planar", {0x00, 7, 5, 0, 0, 0, 4, 6}},
      {"interleaved-extras-opacity-bands", {0x0D, 9, 6, 2, 1, 2, 3, 5}},
      {"planar-extra-white-is-zero-across-the-edge", {0x1A, 6, 6, 4, uint8_t(-3), 3, 9, 9}},
      {"grey-source-refused", {0x40, 4, 4, 0, 0, 0, 2, 2}},
      {"rgb-target-refused", {0x20, 4, 4, 0, 0, 0, 2, 2}},
  };
  for (const Seed& seed : seeds) {
    Bytes b = seed.head;
    // The same 96 samples follow each 8-byte head, so the seeds differ in their settings alone.
    for (int i = 0; i < 96; ++i) b.push_back(uint8_t(i * 29 + 3));
    Save("mode_switch", seed.what, b);
  }
}

void MatteResamplingSeeds() {
  // Selector, width, height, the layer's top, left, width and height, the
  // alpha channels, the scales (numerator and denominator each way), the
  // tile's top, left, width and height, then samples.
  struct Seed {
    const char* what;
    std::vector<uint8_t> head;
  };
  // Each head has 16 bytes. Taken with the seeds' names, the scale bytes are one less than the
  // numbers meant: 0, 1 is a half, 1, 0 is two and 2, 3 is three quarters.
  const Seed seeds[] = {
      {"grey-halved", {0x00, 16, 12, 0, 0, 15, 11, 0, 0, 1, 0, 1, 0, 0, 7, 5}},
      {"rgb-doubled-interleaved-alpha", {0x09, 10, 8, 1, 2, 7, 5, 1, 1, 0, 1, 0, 1, 3, 19, 15}},
      {"cmyk-three-quarters-threads", {0x12, 12, 12, 0, 0, 11, 11, 2, 2, 3, 2, 3, 0, 0, 8, 8}},
      {"lab-layer-outside", {0x03, 8, 8, uint8_t(-4), 5, 9, 9, 0, 3, 2, 3, 2, uint8_t(-2), 0, 12, 12}},
      {"rgb-tile-without-alpha-room", {0x21, 9, 7, 0, 0, 8, 6, 2, 0, 1, 1, 0, 0, 0, 4, 7}},
      // Engines of 16 bits (modes 4 and 5), whose mattes are 16-bit.
      {"grey16-tripled-threads", {0x14, 6, 5, 0, 0, 5, 4, 1, 2, 0, 2, 0, 0, 0, 17, 14}},
      {"rgb48-halved-interleaved-layer-inside", {0x0D, 10, 8, 1, 1, 7, 5, 1, 0, 1, 0, 1, 0, 0, 5, 4}},
      // A tile wholly beyond the image's right edge, enlarged.
      {"rgb-tile-beyond-the-image-doubled", {0x01, 6, 6, 0, 0, 5, 5, 0, 1, 0, 1, 0, 0, 30, 6, 6}},
  };
  for (const Seed& seed : seeds) {
    Bytes b = seed.head;
    // The i / 7 term shifts the pattern after every seventh sample, so rows do not simply repeat
    // each other. With the head, a seed has 176 bytes.
    for (int i = 0; i < 160; ++i) b.push_back(uint8_t(i * 53 + (i / 7) * 101));
    Save("matte_resampling", seed.what, b);
  }
}

void HostBoxRenderingSeeds() {
  // Selector, the region's top, left, height and width, the scale, the
  // pixel rectangle's width and height, the anti-aliasing factor, the
  // host's limits and tile rows (two bytes), the box's colour, then the
  // graphics library's answers.
  struct Seed {
    const char* what;
    std::vector<uint8_t> head;
  };
  // The first 12 bytes are the settings and the answers begin at the 13th. Ordinary seeds give a
  // single answer of 0; the two named for the library's answers give nine.
  const Seed seeds[] = {
      {"preview", {0x00, 0, 0, 60, 100, 7, 0, 0, 0, 0x30, 0, 0x12, 0}},
      {"preview-pixel-rectangle-oval", {0x14, uint8_t(-5), uint8_t(-5), 40, 50, 15, 90, 70, 0, 0x10, 0, 0x23, 0}},
      {"banded", {0x01, 0, 0, 20, 30, 23, 0, 0, 0, 0x52, 0, 0x0A, 0}},
      {"banded-anti-aliased", {0x09, 2, 3, 10, 20, 15, 0, 0, 1, 0x20, 0, 0x14, 0}},
      {"region-grey-anti-aliased", {0x0E, 0, 0, 30, 40, 15, 0, 0, 2, 0x03, 0, 0x33, 0}},
      {"region-rgb-pieces", {0x02, 0, 0, 20, 60, 31, 0, 0, 0, 0x01, 0, 0x15, 0}},
      {"inks-cmyk", {0x07, 0, 0, 30, 30, 7, 0, 0, 0, 0x20, 0, 0x24, 0}},
      {"inks-grey-delivery-stopped", {0x03, 0, 0, 30, 30, 7, 0, 0, 0, 0x00, 0x41, 0x02, 0}},
      {"preview-library-answers", {0x20, 0, 0, 30, 40, 7, 0, 0, 0, 0x10, 0, 0x12, 1, 2, 3, 4, 5, 6, 7, 0, 3}},
      {"banded-library-answers", {0x21, 0, 0, 30, 40, 7, 0, 0, 0, 0x10, 0, 0x12, 0, 0, 4, 0, 3, 0, 0, 5, 2}},
  };
  // No samples are added here: the head is the whole input.
  for (const Seed& seed : seeds) Save("host_box_rendering", seed.what, seed.head);
}

// The seeds of the engines over host material and of the engines that
// adapt others (fuzz_make_seeds CORPUS engines writes these alone).
void EngineAdapterSeeds() {
  // Runs both as part of a full run and alone from main, so it must not depend on seeds written
  // earlier.
  HostPictureEngineSeeds();
  ModeSwitchSeeds();
  MatteResamplingSeeds();
  HostBoxRenderingSeeds();
}

// The user-interface resource readers: each resource of the fixture
// tests/data/ui/templates.r, compiled by rezc, seeds the target of its type.
void UIResourceSeeds(const std::string& sourcePath) {
  std::ifstream in(sourcePath, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", sourcePath.c_str());
    std::exit(1);
  }
  // The extra brackets around the first iterator are needed: without them the line would declare a
  // function instead of a string.
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  rezc::Compiler compiler;
  Bytes file;
  if (!compiler.AddSource(source, sourcePath) || !compiler.Write(&file)) std::exit(1);
  resfmt::Image image;
  // The compiled file is parsed again to reach the single resources. The file's bytes stay in
  // scope until the loop below has copied each body out.
  if (resfmt::Parse(file.data(), file.size(), &image) != noErr) std::exit(1);
  const std::pair<ResType, const char*> targets[] = {
      {'DLOG', "dlog"}, {'ALRT', "alrt"}, {'dlgx', "dlgx"}, {'DITL', "ditl"}, {'CNTL', "cntl"},
      {'MENU', "menu"}, {'ICON', "icon"}, {'CURS', "curs"}, {'crsr', "crsr"}, {'cicn', "cicn"}};
  for (const resfmt::Type& t : image.types)
    for (const auto& [type, target] : targets)
      if (t.type == type)
        for (const resfmt::Resource& r : t.resources)
          Save(target, std::to_string(r.id), Bytes(r.data, r.data + r.size));
}

// Each mode first sets gRoot and calls kfuzz::Setup, then writes its seeds. The full run includes
// the engine seeds but not the user-interface ones, which need a source file. A wrong call returns
// 2; a failure while writing seeds exits with 1.
int main(int argc, char** argv) {
  // With "ui TEMPLATES.r" after the folder, only the user-interface
  // resource seeds are written.
  if (argc == 4 && std::string(argv[2]) == "ui") {
    // The template path is the third argument here, which is why this mode asks for exactly four
    // entries in argv.
    gRoot = argv[1];
    kfuzz::Setup();
    UIResourceSeeds(argv[3]);
    std::printf("wrote %d seeds under %s\n", gWritten, gRoot.c_str());
    return 0;
  }
  if (argc == 3 && std::string(argv[2]) == "engines") {
    gRoot = argv[1];
    kfuzz::Setup();
    EngineAdapterSeeds();
    std::printf("wrote %d seeds under %s\n", gWritten, gRoot.c_str());
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS-FOLDER [ui TEMPLATES.r | engines]\n", argv[0]);
    return 2;
  }
  gRoot = argv[1];
  kfuzz::Setup();
  ResourceSeeds();
  RezSeeds();
  PictureSeeds();
  DatabaseSeeds();
  StringTableSeeds();
  DataStreamSeeds();
  PixelSeeds();
  ChannelSeeds();
  DuotoneSeeds();
  EngineSeeds();
  ChannelStoreSeeds();
  PathSeeds();
  EffectSeeds();
  ContourSeeds();
  ContourListSeeds();
  ResourceRecordSeeds();
  PatternSeeds();
  EnginePathSeeds();
  ImageLayerSeeds();
  EngineStreamSeeds();
  HueSeeds();
  ColourValueSeeds();
  ProfileModelSeeds();
  ImageFileSeeds();
  EngineAdapterSeeds();
  std::printf("wrote %d seeds under %s\n", gWritten, gRoot.c_str());
  return 0;
}
