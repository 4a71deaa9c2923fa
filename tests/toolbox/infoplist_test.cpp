// The Info.plist reader shared by the bundle services and the host stand-in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "toolbox/InfoPlist.h"

namespace {

// One document serves every lookup. The five XML entities are decoded, an unknown one such as
// &bogus; stays as written, and a key whose value is an integer or an unclosed string counts as
// not found.
TEST(InfoPlist, StringValuesOfKeys) {
  const std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
      "  <key>CFBundleIdentifier</key>\n\t<string>com.example.a&amp;b</string>\n"
      "  <key>CFBundleExecutable</key><string>&lt;Tool&gt; &quot;x&quot; &apos;y&apos; &bogus;</string>\n"
      "  <key>CFBundleVersion</key> <integer>3</integer>\n"
      "  <key>Unterminated</key> <string>abc\n"
      "</dict>\n</plist>\n";
  const struct {
    const char* key;
    bool found;
    const char* value;
  } cases[] = {
      {"CFBundleIdentifier", true, "com.example.a&b"},
      {"CFBundleExecutable", true, "<Tool> \"x\" 'y' &bogus;"},
      {"CFBundleVersion", false, ""},  // not a string
      {"Unterminated", false, ""},
      {"CFBundleName", false, ""},  // absent
  };
  for (const auto& c : cases) {
    std::string value = "unchanged";
    EXPECT_EQ(c.found, infoplist::String(plist, c.key, &value)) << c.key;
    // The text is compared just for keys that are found; the empty value in the other rows is a
    // filler.
    if (c.found) {
      EXPECT_EQ(c.value, value) << c.key;
    }
  }
}

// The limit is inclusive: 1048576 bytes are read in full and 1048577 are refused.
TEST(InfoPlist, FilesOverOneMegabyteAreNotRead) {
  // The process id keeps test runs going on at the same time from overwriting each other's file.
  const std::string path = "/tmp/kelvane_infoplist_" + std::to_string(getpid());
  for (const size_t size : {size_t(1) << 20, (size_t(1) << 20) + 1}) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    const std::string block(size, 'x');
    ASSERT_EQ(size, std::fwrite(block.data(), 1, size, f));
    std::fclose(f);
    std::string text;
    EXPECT_EQ(size <= (size_t(1) << 20), infoplist::ReadFile(path, &text)) << size;
    if (size <= (size_t(1) << 20)) {
      EXPECT_EQ(size, text.size());
    }
  }
  // With the file gone, the same path covers the failed open.
  std::remove(path.c_str());
  std::string text;
  EXPECT_FALSE(infoplist::ReadFile(path, &text));
}

}  // namespace
