// Inputs found by fuzzing: resource files whose type entries share reference
// lists, and compiler sources whose resources together exceed what one
// resource file holds.  Both are refused cleanly.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RezCompiler.h"
#include "toolbox/ResourceFormat.h"
#include "toolbox/Resources.h"

namespace {

struct TypeEntry {
  char code[5];
  UInt16 storedCount;  // number of references minus one
  UInt16 refListOffset;  // from the type list's start
};

// A file with one data block (one byte, 0x2A), the given type entries and a
// reference area of `references` references, all naming that block, with
// ids 128, 129, ...  The reference area begins right after the type list.
std::vector<UInt8> BuildFile(const std::vector<TypeEntry>& types, UInt32 references) {
  const UInt32 dataLength = 5;
  const UInt32 mapLength = 28 + 2 + 8 * UInt32(types.size()) + 12 * references;
  const UInt32 mapOffset = 256 + dataLength;
  auto put32 = [](std::vector<UInt8>& v, UInt32 x) {
    for (int i = 3; i >= 0; --i) v.push_back(UInt8(x >> (8 * i)));
  };
  auto put16 = [](std::vector<UInt8>& v, UInt16 x) {
    v.push_back(UInt8(x >> 8));
    v.push_back(UInt8(x));
  };
  std::vector<UInt8> header;
  put32(header, 256);
  put32(header, mapOffset);
  put32(header, dataLength);
  put32(header, mapLength);

  std::vector<UInt8> f = header;
  f.resize(256, 0);
  put32(f, 1);
  f.push_back(0x2A);
  f.insert(f.end(), header.begin(), header.end());  // map: copy of the header
  f.insert(f.end(), 8, 0);                           // reserved, attributes
  put16(f, 28);                                      // type list
  put16(f, UInt16(mapLength));                       // empty name list at the end
  put16(f, UInt16(types.size() - 1));
  for (const TypeEntry& t : types) {
    f.insert(f.end(), t.code, t.code + 4);
    put16(f, t.storedCount);
    put16(f, t.refListOffset);
  }
  for (UInt32 r = 0; r < references; ++r) {
    put16(f, UInt16(128 + r));  // id
    put16(f, resfmt::kNoName);
    f.push_back(0);             // attributes
    f.insert(f.end(), 3, 0);    // data block at 0
    f.insert(f.end(), 4, 0);    // reserved
  }
  EXPECT_EQ(f.size(), size_t(mapOffset) + mapLength);
  return f;
}

size_t ResourceCount(const resfmt::Image& image) {
  size_t n = 0;
  for (const resfmt::Type& t : image.types) n += t.resources.size();
  return n;
}

TEST(ResourceFormatFuzzFix, ReferenceListsMayNotOverlap) {
  struct Case {
    const char* what;
    std::vector<TypeEntry> types;
    UInt32 references;
    OSErr expected;
    size_t resources;
  };
  // With two types the reference area starts at 18 from the type list.
  const Case cases[] = {
      {"separate lists", {{"AAAA", 0, 18}, {"BBBB", 0, 30}}, 2, noErr, 2},
      {"one type listed twice, separate lists", {{"AAAA", 0, 18}, {"AAAA", 0, 30}}, 2, noErr, 2},
      {"two types share one list", {{"AAAA", 0, 18}, {"BBBB", 0, 18}}, 1, mapReadErr, 0},
      {"lists overlap partly", {{"AAAA", 1, 18}, {"BBBB", 0, 30}}, 3, mapReadErr, 0},
      {"second list inside the first", {{"AAAA", 2, 18}, {"BBBB", 0, 30}}, 3, mapReadErr, 0},
      {"one type listed twice on one list", {{"AAAA", 0, 18}, {"AAAA", 0, 18}}, 1, mapReadErr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<UInt8> f = BuildFile(c.types, c.references);
    resfmt::Image image;
    ASSERT_EQ(resfmt::Parse(f.data(), f.size(), &image), c.expected);
    if (c.expected == noErr) {
      EXPECT_EQ(ResourceCount(image), c.resources);
    }
  }
}

TEST(ResourceFormatFuzzFix, ManyTypesOnOneListAreRefused) {
  // 64 types, each claiming all 4 references of the one list: 256
  // resources out of a map that has room for far fewer.
  std::vector<TypeEntry> types;
  for (int i = 0; i < 64; ++i) {
    TypeEntry t{"T000", 3, UInt16(2 + 64 * 8)};
    t.code[2] = char('0' + i / 10);
    t.code[3] = char('0' + i % 10);
    types.push_back(t);
  }
  const std::vector<UInt8> f = BuildFile(types, 4);
  resfmt::Image image;
  EXPECT_EQ(resfmt::Parse(f.data(), f.size(), &image), mapReadErr);
  EXPECT_TRUE(image.types.empty()) << "nothing of a refused file is used";
}

TEST(RezcFuzzFix, DataOfAllResourcesIsBoundedByTheFile) {
  // Each resource is within the 16 MB limit, together they exceed what a
  // file's 3-byte data offsets can reach.
  rezc::Compiler compiler;
  EXPECT_TRUE(compiler.AddSource("resource 'aaaa' 1 { fill 16777216 }\n", "a.r"));
  EXPECT_TRUE(compiler.AddSource("resource 'aaaa' 2 { fill 16777000 }\n", "b.r"));
  EXPECT_FALSE(compiler.AddSource("resource 'aaaa' 3 { fill 16 }\nresource 'aaaa' 4 { fill 16777216 }\n", "c.r"));
  ASSERT_EQ(compiler.Errors().size(), 1u);
  EXPECT_EQ(compiler.Errors()[0].rfind("c.r:2:", 0), 0u) << compiler.Errors()[0];
  // The refused source added nothing.
  ASSERT_EQ(compiler.Resources().size(), 2u);
  EXPECT_EQ(compiler.Resources()[1].id, 2);
}

TEST(RezcFuzzFix, OneSourceBeyondTheFileIsRefused) {
  rezc::Compiler compiler;
  std::string source;
  for (int id = 1; id <= 3; ++id) source += "resource 'aaaa' " + std::to_string(id) + " { fill 16777216 }\n";
  EXPECT_FALSE(compiler.AddSource(source, "fill.r"));
  ASSERT_EQ(compiler.Errors().size(), 1u);
  EXPECT_EQ(compiler.Errors()[0].rfind("fill.r:2:", 0), 0u) << compiler.Errors()[0];
  EXPECT_TRUE(compiler.Resources().empty());
  std::vector<UInt8> out;
  EXPECT_FALSE(compiler.Write(&out));
}

TEST(RezcFuzzFix, DataUpToTheLimitStillWrites) {
  rezc::Compiler compiler;
  ASSERT_TRUE(compiler.AddSource("resource 'aaaa' 1 { fill 16777216 }\n", "a.r"));
  std::vector<UInt8> out;
  ASSERT_TRUE(compiler.Write(&out));
  resfmt::Image image;
  ASSERT_EQ(resfmt::Parse(out.data(), out.size(), &image), noErr);
  ASSERT_EQ(ResourceCount(image), 1u);
  EXPECT_EQ(image.types[0].resources[0].size, 16777216u);
}

}  // namespace
