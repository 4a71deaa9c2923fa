// ColorSync stand-in without a matching engine: profile references over
// profiles made here, defaults and iteration under a test folder (with a
// link cycle), descriptions, headers and flattening; no world can be made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "toolbox/ColorSync.h"
#include "toolbox/testing.h"

namespace {

namespace fs = std::filesystem;

// The array reference accepts only literals of four characters plus the terminator, so a tag of
// the wrong length does not compile. The first character lands in the top byte: "RGB " gives
// 0x52474220. Each char passes through UInt8 because a negative one would otherwise spread its
// sign over the higher bytes.
constexpr OSType FourCC(const char (&c)[5]) {
  return (OSType(UInt8(c[0])) << 24) | (OSType(UInt8(c[1])) << 16) | (OSType(UInt8(c[2])) << 8) | OSType(UInt8(c[3]));
}

// Stores the high byte first, whatever the machine's own order. There is no range check: at + 3
// must lie inside v, so the buffer has to be sized beforehand.
void Put32(std::vector<UInt8>& v, size_t at, UInt32 x) {
  v[at] = UInt8(x >> 24);
  v[at + 1] = UInt8(x >> 16);
  v[at + 2] = UInt8(x >> 8);
  v[at + 3] = UInt8(x);
}

// A profile of the given class and space with one description tag.
std::vector<UInt8> MakeProfile(const char* cls, const char* space, const std::string& description, UInt32 intent = 0) {
  // 128 bytes of header, 4 for the tag count and 12 for a single table entry make 144, so a second
  // tag would need 12 more here. cls and space must each supply four bytes.
  std::vector<UInt8> p(128 + 4 + 12, 0);
  memcpy(&p[12], cls, 4);
  memcpy(&p[16], space, 4);
  memcpy(&p[20], "XYZ ", 4);
  memcpy(&p[36], "acsp", 4);
  Put32(p, 64, intent);
  // The defaults test reads this first word back as white.X, so the two values have to change
  // together.
  Put32(p, 68, 0xF6D6);
  Put32(p, 72, 0x10000);
  Put32(p, 76, 0xD32D);
  Put32(p, 128, 1);
  memcpy(&p[132], "desc", 4);
  // Taken before the tag is appended, this is where its data will start: 144.
  const UInt32 offset = UInt32(p.size());
  std::vector<UInt8> tag(12 + description.size() + 1, 0);
  memcpy(&tag[0], "desc", 4);
  // The stored length counts the closing zero. "Test RGB" is stored as 9, and its tag takes 12 + 9
  // = 21 bytes.
  Put32(tag, 8, UInt32(description.size() + 1));
  memcpy(&tag[12], description.data(), description.size());
  Put32(p, 136, offset);
  Put32(p, 140, UInt32(tag.size()));
  p.insert(p.end(), tag.begin(), tag.end());
  // The total can only be written once the tag is in place: 144 + 21 = 165 for "Test RGB".
  Put32(p, 0, UInt32(p.size()));
  return p;
}

void Write(const fs::path& path, const std::vector<UInt8>& bytes) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so it is flushed and closed when the statement ends and the file
  // can be read as soon as Write returns.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class ColorSyncStandIn : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    // The process id keeps test programs running at the same time out of each other's folders. A
    // leftover folder under a reused id is removed next.
    root = fs::temp_directory_path() / ("colorsync-test-" + std::to_string(getpid()));
    fs::remove_all(root);
    Write(root / "sRGB.icc", MakeProfile("mntr", "RGB ", "Test RGB"));
    Write(root / "ghostscript" / "default_cmyk.icc", MakeProfile("prtr", "CMYK", "Test CMYK", 1));
    Write(root / "ghostscript" / "default_gray.icc", MakeProfile("mntr", "GRAY", "Test Gray"));
    Write(root / "ghostscript" / "lab.icc", MakeProfile("spac", "Lab ", "Test Lab"));
    Write(root / "more" / "deep" / "other.icc", MakeProfile("scnr", "RGB ", "Deep one"));
    // This is no profile, and the iteration test's count of five holds only if it is passed over.
    Write(root / "more" / "notes.txt", std::vector<UInt8>{'h', 'i'});
    // A link back to the root: a cycle the iteration must not follow again.
    fs::create_directory_symlink(root, root / "more" / "loop");
    tbtest::SetColorProfileRoot(root.string());
  }
  void TearDown() override {
    tbtest::Reset();
    fs::remove_all(root);
  }
  fs::path root;
};

TEST_F(ColorSyncStandIn, DefaultsSystemProfileAndHeaders) {
  struct {
    OSType space;
    OSType cls;
    UInt32 intent;
  } const defaults[] = {{FourCC("RGB "), FourCC("mntr"), 0}, {FourCC("CMYK"), FourCC("prtr"), 1}, {FourCC("GRAY"), FourCC("mntr"), 0}, {FourCC("Lab "), FourCC("spac"), 0}};
  for (const auto& d : defaults) {
    CMProfileRef p = nullptr;
    ASSERT_EQ(noErr, CMGetDefaultProfileBySpace(d.space, &p));
    CMAppleProfileHeader h;
    ASSERT_EQ(noErr, CMGetProfileHeader(p, &h));
    EXPECT_EQ(d.space, h.cm2.dataColorSpace);
    EXPECT_EQ(d.cls, h.cm2.profileClass);
    EXPECT_EQ(d.intent, h.cm2.renderingIntent);
    EXPECT_EQ(OSType(FourCC("acsp")), h.cm2.CS2profileSignature);
    EXPECT_EQ(0xF6D6, h.cm2.white.X);
    CMCloseProfile(p);
  }
  // Starts as a non-null value so that the null check below proves the failing call cleared it.
  CMProfileRef none = reinterpret_cast<CMProfileRef>(1);
  EXPECT_EQ(cmProfileNotFound, CMGetDefaultProfileBySpace(FourCC("XYZ "), &none));
  EXPECT_EQ(nullptr, none);
  CMProfileRef sys = nullptr;
  ASSERT_EQ(noErr, CMGetSystemProfile(&sys));
  CFStringRef text = nullptr;
  ASSERT_EQ(noErr, CMCopyProfileDescriptionString(sys, &text));
  char buffer[64];
  ASSERT_TRUE(CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingASCII));
  EXPECT_STREQ("Test RGB", buffer);
  CFRelease(text);
  CMCloseProfile(sys);
  // An empty root: no defaults.
  tbtest::SetColorProfileRoot((root / "more" / "deep").string());
  // This folder does hold other.icc, an RGB profile of class scnr, and it is not taken as the
  // system profile.
  EXPECT_EQ(cmProfileNotFound, CMGetSystemProfile(&sys));
}

TEST_F(ColorSyncStandIn, OpenFromPointerAndFile) {
  std::vector<UInt8> bytes = MakeProfile("mntr", "RGB ", "From memory", 2);
  CMProfileLocation loc;
  memset(&loc, 0, sizeof loc);
  loc.locType = cmPtrBasedProfile;
  // The location points straight into the vector. The edits below change bytes in place and never
  // resize it, so the same location serves each later open.
  loc.u.ptrLoc.p = reinterpret_cast<Ptr>(bytes.data());
  CMProfileRef p = nullptr;
  ASSERT_EQ(noErr, CMOpenProfile(&p, &loc));
  CMAppleProfileHeader h;
  CMGetProfileHeader(p, &h);
  EXPECT_EQ(2u, h.cm2.renderingIntent);
  EXPECT_EQ(bytes.size(), h.cm2.size);
  CMCloseProfile(p);
  // Not a profile: a bad signature, a size field out of bounds.
  bytes[36] = 'x';
  EXPECT_EQ(cmInvalidProfile, CMOpenProfile(&p, &loc));
  // The signature is put right again so that the size field alone causes the next refusal.
  bytes[36] = 'a';
  Put32(bytes, 0, 0x7FFFFFFF);
  EXPECT_EQ(cmInvalidProfile, CMOpenProfile(&p, &loc));
  EXPECT_EQ(nullptr, p);

  loc.locType = cmFileBasedProfile;
  ASSERT_EQ(noErr, tbfiles::PathToSpec((root / "more" / "deep" / "other.icc").string(), &loc.u.fileLoc.spec));
  ASSERT_EQ(noErr, CMOpenProfile(&p, &loc));
  CMGetProfileHeader(p, &h);
  EXPECT_EQ(OSType(FourCC("scnr")), h.cm2.profileClass);
  CMCloseProfile(p);
  // The spec is still used after fnfErr: opening it has to report the missing profile in
  // ColorSync's own terms.
  ASSERT_EQ(fnfErr, tbfiles::PathToSpec((root / "missing.icc").string(), &loc.u.fileLoc.spec));
  EXPECT_EQ(cmProfileNotFound, CMOpenProfile(&p, &loc));
  loc.locType = 42;
  EXPECT_EQ(cmInvalidProfileLocation, CMOpenProfile(&p, &loc));
}

struct Seen {
  std::vector<std::string> names;
  std::vector<std::string> ascii;
  std::vector<OSType> spaces;
  // No list has -1 entries, so by default Collect never asks for a stop.
  int stopAfter = -1;
};

OSErr Collect(CMProfileIterateData* data, void* refCon) {
  auto* seen = static_cast<Seen*>(refCon);
  // name is a Pascal string: its length is in byte 0 and its text starts at byte 1. asciiName ends
  // with a zero instead.
  seen->names.emplace_back(reinterpret_cast<const char*>(&data->name[1]), data->name[0]);
  seen->ascii.emplace_back(data->asciiName);
  seen->spaces.push_back(data->header.dataColorSpace);
  EXPECT_EQ(cmFileBasedProfile, data->location.locType);
  // The location opens the same profile.
  CMProfileRef p = nullptr;
  EXPECT_EQ(noErr, CMOpenProfile(&p, &data->location));
  CMCloseProfile(p);
  // The entry is added before the comparison, so with stopAfter = 2 the second call returns 1 and
  // is itself still recorded.
  return int(seen->names.size()) == seen->stopAfter ? OSErr(1) : OSErr(noErr);
}

TEST_F(ColorSyncStandIn, IterationListsEachProfileOnce) {
  Seen seen;
  CMProfileIterateUPP upp = NewCMProfileIterateUPP(Collect);
  UInt32 seed = 0, count = 0;
  ASSERT_EQ(noErr, CMIterateColorSyncFolder(upp, &seed, &count, &seen));
  DisposeCMProfileIterateUPP(upp);
  EXPECT_EQ(5u, count);
  ASSERT_EQ(5u, seen.names.size());
  std::vector<std::string> sorted = seen.ascii;
  // Sorting keeps the check independent of the order in which folders are visited.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ((std::vector<std::string>{"Deep one", "Test CMYK", "Test Gray", "Test Lab", "Test RGB"}), sorted);
  // A non-zero answer of the procedure stops the iteration.
  Seen first;
  first.stopAfter = 2;
  // Seed and count may both be null, and a stop requested by the procedure still comes back as
  // noErr.
  ASSERT_EQ(noErr, CMIterateColorSyncFolder(Collect, nullptr, nullptr, &first));
  EXPECT_EQ(2u, first.names.size());
}

struct Spool {
  std::vector<SInt32> commands;
  std::vector<UInt8> bytes;
};

OSErr Flatten(SInt32 command, SInt32* size, void* data, void* refCon) {
  auto* s = static_cast<Spool*>(refCon);
  s->commands.push_back(command);
  // size and data are read for the write command only. Each piece is appended, so the result is
  // the same however the profile is split up.
  if (command == cmWriteSpool) s->bytes.insert(s->bytes.end(), static_cast<UInt8*>(data), static_cast<UInt8*>(data) + *size);
  return noErr;
}

TEST_F(ColorSyncStandIn, FlattenDeliversTheBytes) {
  CMProfileRef p = nullptr;
  ASSERT_EQ(noErr, CMGetDefaultProfileBySpace(FourCC("CMYK"), &p));
  Spool spool;
  Boolean notFound = true;
  CMFlattenUPP upp = NewCMFlattenUPP(Flatten);
  ASSERT_EQ(noErr, CMFlattenProfile(p, 0, upp, &spool, &notFound));
  DisposeCMFlattenUPP(upp);
  CMCloseProfile(p);
  EXPECT_FALSE(notFound);
  std::ifstream in(root / "ghostscript" / "default_cmyk.icc", std::ios::binary);
  const std::vector<UInt8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file, spool.bytes);
  // One open, at least one write and one close make the minimum of three. More writes are
  // accepted.
  ASSERT_GE(spool.commands.size(), 3u);
  EXPECT_EQ(cmOpenWriteSpool, spool.commands.front());
  EXPECT_EQ(cmWriteSpool, spool.commands[1]);
  EXPECT_EQ(cmCloseSpool, spool.commands.back());
}

TEST_F(ColorSyncStandIn, NoEngineNoWorld) {
  ASSERT_FALSE(CMHasMatchingEngine());
  CMProfileRef a = nullptr, b = nullptr;
  ASSERT_EQ(noErr, CMGetDefaultProfileBySpace(FourCC("RGB "), &a));
  ASSERT_EQ(noErr, CMGetDefaultProfileBySpace(FourCC("CMYK"), &b));
  // A non-null start again shows that the failed call resets the reference.
  CMWorldRef w = reinterpret_cast<CMWorldRef>(1);
  EXPECT_NE(noErr, NCWNewColorWorld(&w, a, b));
  EXPECT_EQ(nullptr, w);
  CMBitmap bm{};
  EXPECT_NE(noErr, CWMatchBitmap(nullptr, &bm, nullptr, nullptr, nullptr));
  // Both profiles still belong to the test after the failed call and have to be closed here.
  CMCloseProfile(a);
  CMCloseProfile(b);
}

}  // namespace
