// Resource forks and Finder information in AppleDouble companions: files
// laid out by an outside writer (tests/toolbox/forks.py, written from RFC
// 1740 and the resource-file layout with Python's struct) are read by the
// File and Resource Managers, and what they write is read back by the same
// outside reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/OutsideTools.h"
#include "toolbox/AppleDouble.h"
#include "toolbox/FileForks.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

// Everything of this file lives in its own namespace, so that its helpers
// meet no other test file's when several are compiled as one.
namespace appledouble_test {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

typedef std::vector<UInt8> Bytes;

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(UInt8(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes HandleBytes(Handle h) {
  if (h == nullptr || *h == nullptr) return {};
  return Bytes(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
}

struct PStr {
  unsigned char b[256];
  explicit PStr(const std::string& s) {
    b[0] = static_cast<unsigned char>(s.size());
    std::memcpy(b + 1, s.data(), s.size());
  }
  operator const unsigned char*() const { return b; }
};

std::string Code(OSType t) {
  const char c[4] = {char(t >> 24), char(t >> 16), char(t >> 8), char(t)};
  return std::string(c, 4);
}

class AppleDoubleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    char tmpl[] = "/tmp/kvforks-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    mDir = fs::canonical(tmpl).string();
    mSavedRes = CurResFile();
  }
  void TearDown() override {
    UseResFile(mSavedRes);
    std::error_code ec;
    fs::remove_all(mDir, ec);
    tbtest::Reset();
  }
  std::string P(const std::string& name) const { return mDir + "/" + name; }
  std::string Companion(const std::string& name) const { return mDir + "/._" + name; }
  FSSpec Spec(const std::string& name) {
    FSSpec spec{};
    const OSErr err = tbfiles::PathToSpec(P(name), &spec);
    EXPECT_TRUE(err == noErr || err == fnfErr) << name;
    return spec;
  }
  // Runs forks.py; false (with the test failed) when Python is missing in
  // CI or the script fails.
  bool Forks(const std::vector<std::string>& args, json* out = nullptr) {
    std::string text;
    std::vector<std::string> all = {KELVANE_FORKS_SCRIPT};
    all.insert(all.end(), args.begin(), args.end());
    // The script reads its own arguments after its path.
    if (!testsupport::RunPython("import runpy,sys;sys.argv=sys.argv[1:];runpy.run_path(sys.argv[0],run_name='__main__')",
                                all, &text)) {
      ADD_FAILURE() << "forks.py failed: " << text;
      return false;
    }
    if (out != nullptr) *out = json::parse(text);
    return true;
  }
  json ReadCompanion(const std::string& name) {
    json j;
    Forks({"read", Companion(name)}, &j);
    return j;
  }
  std::string mDir;
  ResFileRefNum mSavedRes = 0;
};

#define REQUIRE_PYTHON() KELVANE_REQUIRE_TOOL(!testsupport::SystemPython().empty(), "python3")

// The resources of the hand-made companion below.
const char* kHandMadeSpec =
    R"({"filler": "4d6163204f53205820202020202020ff",
        "entries": [{"id": 9, "finder": {"type": "EPSF", "creator": "8BIM", "flags": 1024, "v": 10, "h": 20,
                                          "folder": 3}},
                    {"id": 2, "resources": [{"type": "TEXT", "id": 128, "name": "greeting", "hex": "68656c6c6f"},
                                            {"type": "PICT", "id": 256, "hex": "00010203"}]}]})";

}  // namespace

TEST_F(AppleDoubleTest, AHandMadeCompanionIsTheFilesForkAndFinderInformation) {
  REQUIRE_PYTHON();
  WriteBytes(P("picture.eps"), Text("%!PS-Adobe-3.0 EPSF-3.0\n"));
  json made;
  ASSERT_TRUE(Forks({"make", Companion("picture.eps"), kHandMadeSpec}, &made));
  const Bytes fork = FromHex(made["bodies"][1].get<std::string>());
  const FSSpec spec = Spec("picture.eps");

  // No extended attributes: the companion gives the Finder information.
  FInfo info{};
  ASSERT_EQ(FSpGetFInfo(&spec, &info), noErr);
  EXPECT_EQ(Code(info.fdType), "EPSF");
  EXPECT_EQ(Code(info.fdCreator), "8BIM");
  EXPECT_EQ(info.fdFlags, kHasCustomIcon);
  EXPECT_EQ(info.fdLocation.v, 10);
  EXPECT_EQ(info.fdLocation.h, 20);
  EXPECT_EQ(info.fdFldr, 3);

  // The catalog tells the fork's length; the companion is no entry.
  CInfoPBRec pb{};
  Str255 name;
  pb.hFileInfo.ioNamePtr = name;
  pb.hFileInfo.ioVRefNum = spec.vRefNum;
  pb.hFileInfo.ioDirID = spec.parID;
  pb.hFileInfo.ioFDirIndex = 1;
  ASSERT_EQ(PBGetCatInfoSync(&pb), noErr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "picture.eps");
  EXPECT_EQ(pb.hFileInfo.ioFlRLgLen, SInt32(fork.size()));
  EXPECT_EQ(pb.hFileInfo.ioFlLgLen, 24);
  pb.hFileInfo.ioDirID = spec.parID;
  pb.hFileInfo.ioFDirIndex = 2;
  EXPECT_EQ(PBGetCatInfoSync(&pb), fnfErr);

  // The raw fork reads the entry's bytes, and ends where the entry does.
  SInt16 ref = 0;
  ASSERT_EQ(FSpOpenRF(&spec, fsRdPerm, &ref), noErr);
  SInt32 eof = 0;
  ASSERT_EQ(GetEOF(ref, &eof), noErr);
  EXPECT_EQ(eof, SInt32(fork.size()));
  Bytes got(fork.size() + 10);
  SInt32 count = SInt32(got.size());
  EXPECT_EQ(FSRead(ref, &count, got.data()), eofErr);
  ASSERT_EQ(count, SInt32(fork.size()));
  got.resize(size_t(count));
  EXPECT_EQ(got, fork);
  EXPECT_EQ(FSClose(ref), noErr);

  // The same fork through an FSRef and its name.
  FSRef fsref;
  ASSERT_EQ(FSpMakeFSRef(&spec, &fsref), noErr);
  HFSUniStr255 forkName;
  FSGetResourceForkName(&forkName);
  FSIORefNum forkRef = 0;
  ASSERT_EQ(FSOpenFork(&fsref, forkName.length, forkName.unicode, fsRdPerm, &forkRef), noErr);
  SInt64 size = 0;
  EXPECT_EQ(FSGetForkSize(forkRef, &size), noErr);
  EXPECT_EQ(size, SInt64(fork.size()));
  EXPECT_EQ(FSCloseFork(forkRef), noErr);

  // The Resource Manager opens it as the file's resource file.
  const ResFileRefNum res = FSpOpenResFile(&spec, fsRdPerm);
  ASSERT_NE(res, kResFileNotOpened) << ResError();
  EXPECT_EQ(Count1Types(), 2);
  EXPECT_EQ(HandleBytes(Get1Resource('TEXT', 128)), Text("hello"));
  EXPECT_EQ(HandleBytes(Get1NamedResource('TEXT', PStr("greeting"))), Text("hello"));
  EXPECT_EQ(HandleBytes(Get1Resource('PICT', 256)), (Bytes{0, 1, 2, 3}));
  // The data fork by its own name is no resource file.
  ResFileRefNum data = kResFileNotOpened;
  EXPECT_EQ(FSOpenResourceFile(&fsref, 0, nullptr, fsRdPerm, &data), mapReadErr);
  CloseResFile(res);
  EXPECT_EQ(ResError(), noErr);
  EXPECT_EQ(ReadBytes(P("picture.eps")), Text("%!PS-Adobe-3.0 EPSF-3.0\n"));
}

TEST_F(AppleDoubleTest, AResourceForkMadeForAFileWithDataLivesInItsCompanion) {
  REQUIRE_PYTHON();
  const FSSpec spec = Spec("image.tif");
  ASSERT_EQ(FSpCreate(&spec, '8BIM', 'TIFF', smRoman), noErr);
  const Bytes data = Text("II*\x01 not a resource file, a picture's data");
  WriteBytes(P("image.tif"), data);

  // No fork yet: the data fork is no resource file.
  EXPECT_EQ(FSpOpenResFile(&spec, fsRdWrPerm), kResFileNotOpened);
  EXPECT_EQ(ResError(), mapReadErr);
  EXPECT_FALSE(fs::exists(Companion("image.tif")));
  FSpCreateResFile(&spec, '8BIM', 'TIFF', smRoman);
  ASSERT_EQ(ResError(), noErr);
  ASSERT_TRUE(fs::exists(Companion("image.tif")));
  // Made once: a second time it is there already.
  FSpCreateResFile(&spec, '8BIM', 'TIFF', smRoman);
  EXPECT_EQ(ResError(), dupFNErr);

  const ResFileRefNum res = FSpOpenResFile(&spec, fsRdWrPerm);
  ASSERT_NE(res, kResFileNotOpened) << ResError();
  EXPECT_EQ(Count1Types(), 0);
  Handle pict = NewHandle(5);
  std::memcpy(*pict, "\x11\x22\x33\x44\x55", 5);
  AddResource(pict, 'PICT', 256, nullptr);
  ASSERT_EQ(ResError(), noErr);
  Handle note = NewHandle(12);
  std::memset(*note, 0xAB, 12);
  AddResource(note, 'pnot', 0, PStr("note"));
  ASSERT_EQ(ResError(), noErr);
  CloseResFile(res);
  ASSERT_EQ(ResError(), noErr);

  FInfo info{};
  ASSERT_EQ(FSpGetFInfo(&spec, &info), noErr);
  info.fdFlags |= kHasCustomIcon;
  ASSERT_EQ(FSpSetFInfo(&spec, &info), noErr);

  // The outside reader sees the layout, the Finder information (the same
  // as the attributes) and the two resources; the data fork is unchanged.
  const json c = ReadCompanion("image.tif");
  ASSERT_TRUE(c.is_object());
  ASSERT_EQ(c["entries"].size(), 2u);
  EXPECT_EQ(c["entries"][0]["id"], 9);
  EXPECT_EQ(c["entries"][0]["length"], 32);
  EXPECT_EQ(c["entries"][1]["id"], 2);
  EXPECT_EQ(c["entries"][1]["offset"].get<UInt64>() + c["entries"][1]["length"].get<UInt64>(),
            c["size"].get<UInt64>());
  EXPECT_EQ(c["filler"], std::string(32, '0'));
  EXPECT_EQ(c["finder"]["type"], "TIFF");
  EXPECT_EQ(c["finder"]["creator"], "8BIM");
  EXPECT_EQ(c["finder"]["flags"], kHasCustomIcon);
  unsigned char flags[2] = {0, 0};
  ASSERT_EQ(getxattr(P("image.tif").c_str(), "user.finder.flags", flags, 2), 2);
  EXPECT_EQ((flags[0] << 8) | flags[1], kHasCustomIcon);
  const json& resources = c["resources"]["resources"];
  ASSERT_EQ(resources.size(), 2u);
  EXPECT_EQ(resources[0]["type"], "PICT");
  EXPECT_EQ(resources[0]["id"], 256);
  EXPECT_EQ(resources[0]["name"], nullptr);
  EXPECT_EQ(resources[0]["hex"], "1122334455");
  EXPECT_EQ(resources[1]["type"], "pnot");
  EXPECT_EQ(resources[1]["id"], 0);
  EXPECT_EQ(resources[1]["name"], "note");
  EXPECT_EQ(resources[1]["hex"], "abababababababababababab");
  EXPECT_EQ(ReadBytes(P("image.tif")), data);
}

// The attributes are where the Finder information is kept; the companion's
// copy answers only for what they lack, and follows every change.
TEST_F(AppleDoubleTest, FinderInformationKeepsAttributesAndCompanionAlike) {
  REQUIRE_PYTHON();
  const FSSpec spec = Spec("doc");
  ASSERT_EQ(FSpCreate(&spec, 'ttxt', 'TEXT', smRoman), noErr);
  WriteBytes(P("doc"), Text("text"));
  ASSERT_TRUE(Forks({"make", Companion("doc"),
                     R"({"entries": [{"id": 9, "finder": {"type": "EPSF", "creator": "8BIM", "flags": 1024,
                                                          "extra": "0102030405060708090a0b0c0d0e0f10"}},
                                     {"id": 2, "hex": ""}]})"}));
  FInfo info{};
  ASSERT_EQ(FSpGetFInfo(&spec, &info), noErr);
  EXPECT_EQ(Code(info.fdType), "TEXT");      // from the attribute
  EXPECT_EQ(Code(info.fdCreator), "ttxt");   // from the attribute
  EXPECT_EQ(info.fdFlags, kHasCustomIcon);   // no attribute: the companion's
  info.fdType = 'JPEG';
  info.fdFlags = kIsStationery;
  ASSERT_EQ(FSpSetFInfo(&spec, &info), noErr);
  json c = ReadCompanion("doc");
  EXPECT_EQ(c["finder"]["type"], "JPEG");
  EXPECT_EQ(c["finder"]["creator"], "ttxt");
  EXPECT_EQ(c["finder"]["flags"], kIsStationery);
  // The extended Finder information (the entry's last 16 bytes) stays.
  EXPECT_EQ(c["entries"][0]["hex"].get<std::string>().substr(32), "0102030405060708090a0b0c0d0e0f10");
  unsigned char type[4] = {};
  ASSERT_EQ(getxattr(P("doc").c_str(), "user.finder.type", type, 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(type), 4), "JPEG");

  // PBSetCatInfoSync and HSetFInfo write both as well.
  ASSERT_EQ(HSetFInfo(spec.vRefNum, spec.parID, spec.name, &info), noErr);
  CInfoPBRec pb{};
  pb.hFileInfo.ioNamePtr = const_cast<StringPtr>(spec.name);
  pb.hFileInfo.ioVRefNum = spec.vRefNum;
  pb.hFileInfo.ioDirID = spec.parID;
  ASSERT_EQ(PBGetCatInfoSync(&pb), noErr);
  pb.hFileInfo.ioFlFndrInfo.fdCreator = 'KVLN';
  pb.hFileInfo.ioDirID = spec.parID;
  ASSERT_EQ(PBSetCatInfoSync(&pb), noErr);
  c = ReadCompanion("doc");
  EXPECT_EQ(c["finder"]["creator"], "KVLN");
  ASSERT_EQ(FSpGetFInfo(&spec, &info), noErr);
  EXPECT_EQ(Code(info.fdCreator), "KVLN");
}

TEST_F(AppleDoubleTest, TheCompanionTravelsWithItsFile) {
  REQUIRE_PYTHON();
  const FSSpec a = Spec("a");
  ASSERT_EQ(FSpCreate(&a, 'AAAA', 'aaaa', smRoman), noErr);
  WriteBytes(P("a"), Text("contents of a"));
  ASSERT_TRUE(Forks({"make", Companion("a"),
                     R"({"entries": [{"id": 9, "finder": {"type": "aaaa", "creator": "AAAA"}},
                                     {"id": 2, "resources": [{"type": "TEXT", "id": 1, "hex": "61"}]}]})"}));
  const FSSpec b = Spec("b");
  ASSERT_EQ(FSpCreate(&b, 'BBBB', 'bbbb', smRoman), noErr);
  WriteBytes(P("b"), Text("contents of b"));

  // Renamed: the companion takes the new name.
  ASSERT_EQ(FSpRename(&a, PStr("c")), noErr);
  EXPECT_FALSE(fs::exists(Companion("a")));
  ASSERT_TRUE(fs::exists(Companion("c")));
  const FSSpec c = Spec("c");
  ResFileRefNum res = FSpOpenResFile(&c, fsRdPerm);
  ASSERT_NE(res, kResFileNotOpened);
  EXPECT_EQ(HandleBytes(Get1Resource('TEXT', 1)), Text("a"));
  CloseResFile(res);

  // Exchanged: the fork goes with the contents, the Finder information
  // stays with the names.
  ASSERT_EQ(FSpExchangeFiles(&c, &b), noErr);
  EXPECT_EQ(ReadBytes(P("b")), Text("contents of a"));
  EXPECT_FALSE(fs::exists(Companion("c")));
  const json moved = ReadCompanion("b");
  EXPECT_EQ(moved["finder"]["type"], "bbbb");
  EXPECT_EQ(moved["finder"]["creator"], "BBBB");
  EXPECT_EQ(moved["resources"]["resources"][0]["hex"], "61");
  FInfo info{};
  ASSERT_EQ(FSpGetFInfo(&c, &info), noErr);
  EXPECT_EQ(Code(info.fdType), "aaaa");

  // An open fork makes the file busy; deleted, the companion goes too.
  SInt16 open = 0;
  ASSERT_EQ(FSpOpenRF(&b, fsRdPerm, &open), noErr);
  EXPECT_EQ(FSpDelete(&b), fBsyErr);
  FSClose(open);
  ASSERT_EQ(FSpDelete(&b), noErr);
  EXPECT_FALSE(fs::exists(Companion("b")));

  // A companion whose file is gone is not a new file's.
  ASSERT_TRUE(Forks({"make", Companion("new"), R"({"entries": [{"id": 2, "hex": "0102"}]})"}));
  const FSSpec made = Spec("new");
  ASSERT_EQ(FSpCreate(&made, 'NNNN', 'nnnn', smRoman), noErr);
  EXPECT_FALSE(fs::exists(Companion("new")));
  // A rename onto a name with such a companion drops it as well.
  ASSERT_TRUE(Forks({"make", Companion("renamed"), R"({"entries": [{"id": 2, "hex": "0102"}]})"}));
  ASSERT_EQ(FSpRename(&made, PStr("renamed")), noErr);
  EXPECT_FALSE(fs::exists(Companion("renamed")));
}

TEST_F(AppleDoubleTest, ARawForkGrowsInItsCompanion) {
  REQUIRE_PYTHON();
  const FSSpec spec = Spec("doc");
  ASSERT_EQ(FSpCreate(&spec, 'ttxt', 'TEXT', smRoman), noErr);
  WriteBytes(P("doc"), Text("data fork"));
  SInt16 ref = 0;
  ASSERT_EQ(FSpOpenRF(&spec, fsRdWrPerm, &ref), noErr);
  // Empty, and no companion until a byte is written.
  char buffer[16];
  SInt32 count = 10;
  EXPECT_EQ(FSRead(ref, &count, buffer), eofErr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(SetEOF(ref, 0), noErr);
  EXPECT_FALSE(fs::exists(Companion("doc")));
  // One writer at a time; a reader beside it.
  SInt16 second = 0;
  EXPECT_EQ(FSpOpenRF(&spec, fsRdWrPerm, &second), opWrErr);
  EXPECT_EQ(second, ref);
  SInt16 reader = 0;
  ASSERT_EQ(FSpOpenRF(&spec, fsRdPerm, &reader), noErr);
  count = 5;
  ASSERT_EQ(FSWrite(ref, &count, "abcde"), noErr);
  count = 3;
  ASSERT_EQ(SetFPos(ref, fsFromStart, 1), noErr);
  ASSERT_EQ(FSWrite(ref, &count, "XYZ"), noErr);
  SInt32 eof = 0;
  ASSERT_EQ(GetEOF(ref, &eof), noErr);
  EXPECT_EQ(eof, 5);
  ASSERT_EQ(SetEOF(ref, 7), noErr);
  EXPECT_EQ(FSClose(ref), noErr);
  FSClose(reader);
  ASSERT_EQ(FSpOpenRF(&spec, fsRdPerm, &reader), noErr);
  EXPECT_EQ(GetEOF(reader, &eof), noErr);
  EXPECT_EQ(eof, 7);
  FSClose(reader);
  json c = ReadCompanion("doc");
  EXPECT_EQ(c["fork"], "6158595a650000");
  EXPECT_EQ(c["finder"]["type"], "TEXT");
  EXPECT_EQ(c["finder"]["creator"], "ttxt");
  EXPECT_EQ(ReadBytes(P("doc")), Text("data fork"));
  // Read-only: nothing is written.
  ASSERT_EQ(FSpOpenRF(&spec, fsRdPerm, &ref), noErr);
  count = 1;
  EXPECT_EQ(FSWrite(ref, &count, "q"), wrPermErr);
  FSClose(ref);
  // A locked file's fork takes nothing either.
  ASSERT_EQ(FSpSetFLock(&spec), noErr);
  EXPECT_EQ(FSpOpenRF(&spec, fsRdWrPerm, &ref), permErr);
  ASSERT_EQ(FSpRstFLock(&spec), noErr);
}

// A companion another system laid out (the fork first, a long Finder
// information entry with more data in it, a comment) is read as it is and
// laid out again, every other entry kept, when its fork must grow.
TEST_F(AppleDoubleTest, AForeignLayoutIsKeptWhenTheForkGrows) {
  REQUIRE_PYTHON();
  WriteBytes(P("doc"), Text("data"));
  const std::string extra = "00000000000000000000000000000000" + std::string(200, 'e');
  json made;
  ASSERT_TRUE(Forks({"make", Companion("doc"),
                     R"({"entries": [{"id": 2, "hex": "0a0b0c"},
                                     {"id": 9, "finder": {"type": "EPSF", "creator": "8BIM", "extra": ")" + extra +
                                         R"("}, "size": 3760},
                                     {"id": 4, "hex": "636f6d6d656e74"}]})"},
                    &made));
  const FSSpec spec = Spec("doc");
  SInt16 ref = 0;
  ASSERT_EQ(FSpOpenRF(&spec, fsRdPerm, &ref), noErr);
  UInt8 three[3] = {};
  SInt32 count = 3;
  ASSERT_EQ(FSRead(ref, &count, three), noErr);
  EXPECT_EQ(Bytes(three, three + 3), (Bytes{10, 11, 12}));
  count = 1;
  EXPECT_EQ(FSRead(ref, &count, three), eofErr);  // the fork ends before the next entry
  FSClose(ref);

  ASSERT_EQ(FSpOpenRF(&spec, fsRdWrPerm, &ref), noErr);
  ASSERT_EQ(SetFPos(ref, fsFromLEOF, 0), noErr);
  count = 2;
  ASSERT_EQ(FSWrite(ref, &count, "\x0d\x0e"), noErr);
  FSClose(ref);
  const json c = ReadCompanion("doc");
  ASSERT_EQ(c["entries"].size(), 3u);
  EXPECT_EQ(c["entries"][0]["id"], 9);
  EXPECT_EQ(c["entries"][0]["hex"], made["bodies"][1]);
  EXPECT_EQ(c["entries"][1]["id"], 4);
  EXPECT_EQ(c["entries"][1]["hex"], "636f6d6d656e74");
  EXPECT_EQ(c["entries"][2]["id"], 2);
  EXPECT_EQ(c["fork"], "0a0b0c0d0e");
}

// Companions that do not hold together: the fork does not open, nothing
// writes over them, and the Finder information comes from the attributes.
TEST_F(AppleDoubleTest, DamagedCompanionsAreRefusedAndLeftAlone) {
  REQUIRE_PYTHON();
  const FSSpec spec = Spec("doc");
  ASSERT_EQ(FSpCreate(&spec, 'ttxt', 'TEXT', smRoman), noErr);
  WriteBytes(P("doc"), Text("data"));
  json made;
  ASSERT_TRUE(Forks({"make", Companion("doc"),
                     R"({"entries": [{"id": 9, "finder": {"type": "EPSF", "creator": "8BIM"}},
                                     {"id": 2, "hex": "0102030405"}]})"},
                    &made));
  const Bytes good = ReadBytes(Companion("doc"));
  ASSERT_EQ(good.size(), 26u + 24 + 32 + 5);
  auto put32 = [](Bytes& b, size_t at, UInt32 v) {
    b[at] = UInt8(v >> 24), b[at + 1] = UInt8(v >> 16), b[at + 2] = UInt8(v >> 8), b[at + 3] = UInt8(v);
  };
  struct Damage {
    const char* what;
    void (*apply)(Bytes&, decltype(put32)&);
    OSErr parsed;
  };
  const Damage damages[] = {
      {"wrong magic", [](Bytes& b, decltype(put32)& p) { p(b, 0, 0x00051600); }, ioErr},
      {"version 1", [](Bytes& b, decltype(put32)& p) { p(b, 4, 0x00010000); }, ioErr},
      {"shorter than a header", [](Bytes& b, decltype(put32)&) { b.resize(20); }, eofErr},
      {"table beyond the file", [](Bytes& b, decltype(put32)&) { b[25] = 9; }, eofErr},
      {"fork beyond the file", [](Bytes& b, decltype(put32)& p) { p(b, 26 + 12 + 8, 6); }, ioErr},
      {"offset and length wrap", [](Bytes& b, decltype(put32)& p) { p(b, 26 + 12 + 4, 0xFFFFFFF0); p(b, 26 + 12 + 8, 0x20); }, ioErr},
      {"fork inside the table", [](Bytes& b, decltype(put32)& p) { p(b, 26 + 12 + 4, 30); }, ioErr},
      {"entries overlap", [](Bytes& b, decltype(put32)& p) { p(b, 26 + 12 + 4, 80); }, ioErr},
      {"an id twice", [](Bytes& b, decltype(put32)& p) { p(b, 26 + 12, 9); }, ioErr},
      {"an id of 0", [](Bytes& b, decltype(put32)& p) { p(b, 26, 0); }, ioErr},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    Bytes bad = good;
    d.apply(bad, put32);
    appledouble::File parsed;
    EXPECT_EQ(appledouble::Parse(bad.data(), bad.size(), &parsed), d.parsed);
    WriteBytes(Companion("doc"), bad);
    SInt16 ref = 0;
    EXPECT_EQ(FSpOpenRF(&spec, fsRdPerm, &ref), ioErr);
    EXPECT_EQ(FSpOpenRF(&spec, fsRdWrPerm, &ref), ioErr);
    EXPECT_EQ(FSpOpenResFile(&spec, fsRdPerm), kResFileNotOpened);
    EXPECT_EQ(ResError(), ioErr);
    FSpCreateResFile(&spec, 'ttxt', 'TEXT', smRoman);
    EXPECT_EQ(ResError(), ioErr);
    FInfo info{};
    ASSERT_EQ(FSpGetFInfo(&spec, &info), noErr);
    EXPECT_EQ(Code(info.fdType), "TEXT");
    info.fdFlags = kHasCustomIcon;
    EXPECT_EQ(FSpSetFInfo(&spec, &info), noErr);
    EXPECT_EQ(ReadBytes(Companion("doc")), bad);
  }
  // The undamaged one parses (and the outside reader agrees on its fork).
  appledouble::File parsed;
  ASSERT_EQ(appledouble::Parse(good.data(), good.size(), &parsed), noErr);
  ASSERT_NE(parsed.Find(appledouble::kResourceForkID), nullptr);
  EXPECT_EQ(parsed.Find(appledouble::kResourceForkID)->bytes, FromHex(made["bodies"][1].get<std::string>()));
}

}  // namespace appledouble_test
