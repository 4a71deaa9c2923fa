// The OpenGL environment's readings of the implementation: error codes,
// version codes, extension names and their hash keys.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "display/OGLEnvironment.h"

namespace {

TEST(OGLEnvironmentTest, HashKeyOfAnExtensionName) {
  // Worked by hand: the characters after "GL_" alternate h * 32 + v and
  // h / v, v the code modulo 32; then h * 32 + length + 1.
  EXPECT_NEAR(display::hashie("GL_ARB_vertex_program"), 8245.845030365537, 1e-9);
  // Traced for "GL_AB": 'A' is 65 and 65 % 32 = 1, so h becomes 1; 'B' gives 2, so h becomes 0.5;
  // the name has 5 characters, so the key is 0.5 * 32 + 6 = 22.
  double h = 0;
  h = h * 32 + ('A' % 32);
  h = h / ('B' % 32);
  EXPECT_DOUBLE_EQ(display::hashie("GL_AB"), h * 32 + 6);
  EXPECT_DOUBLE_EQ(display::hashie("GL_ab"), display::hashie("GL_AB")) << "letter case does not matter";
  // '@' is 64, whose code modulo 32 is 0, and it stands in the second place after "GL_", where h
  // is divided. Without special handling the key would be infinite.
  EXPECT_TRUE(std::isfinite(display::hashie("GL_A@"))) << "a code that is a multiple of 32 does not divide by 0";
}

TEST(OGLEnvironmentTest, VersionCodesAreReadAsNumbers) {
  EXPECT_EQ(display::ShortVersion("1.5.2 vendor text"), "1.5.2");
  // Versions up to 1.5 keep their own code, while 2.0 and later share 1060. The empty string also
  // gets 1060, so a version that could not be read counts as the newest, not the oldest.
  EXPECT_EQ(display::VersionCode(display::ShortVersion("1.5.2 vendor text")), 1050);
  EXPECT_EQ(display::VersionCode("2.0"), 1060);
  EXPECT_EQ(display::VersionCode(""), 1060);
  EXPECT_EQ(display::VersionCode("1.1"), 1010);
  // Not taken for 1.0 because "1.0" occurs in it.
  EXPECT_EQ(display::VersionCode("2.1.0"), 1060);
  EXPECT_EQ(display::VersionCode("4.5"), 1060);
  EXPECT_EQ(display::ShortVersion(nullptr), "");
}

TEST(OGLEnvironmentTest, ErrorMaps) {
  const UInt32 gl[] = {0x500, 0x501, 0x502, 0x503, 0x504, 0x505};
  const SInt32 glWant[] = {11, 1, 12, 2, 5, 6};
  // The two arrays run in parallel: gl[i] must map to glWant[i]. The code is printed in hex on
  // failure.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(display::MapGLError(gl[i]), glWant[i]) << std::hex << gl[i];
  EXPECT_EQ(display::MapGLError(0), 0);
  EXPECT_EQ(display::MapGLError(0x506), display::kOGL_UndefinedError);
  const SInt32 aglWant[] = {28, 22, 15, 16, 9, 10, 20, 18, 23, 19, 11, 25, 26, 4, 7, 14, 21};
  // The table is indexed by e - 10000, so 10016 reads its last entry, the 17th. The checks after
  // the loop take the neighbours at both ends, 9999 and 10017.
  for (UInt32 e = 10000; e <= 10016; ++e) EXPECT_EQ(display::MapAGLError(e), aglWant[e - 10000]) << e;
  EXPECT_EQ(display::MapAGLError(0), 0);
  EXPECT_EQ(display::MapAGLError(10017), display::kOGL_UndefinedError);
  EXPECT_EQ(display::MapAGLError(9999), display::kOGL_UndefinedError);
}

TEST(OGLEnvironmentTest, ErrorNames) {
  std::string text;
  display::TOGLErrorToString(display::kOGL_InvalidWindow, text);
  EXPECT_EQ(text, "kOGL_InvalidWindow");
  // The same string is passed again without being cleared, so the function has to replace the text
  // and not append to it.
  display::TOGLErrorToString(display::kOGL_InsufficientMemoryToCreateImageBuffer, text);
  EXPECT_EQ(text, "kOGL_InsufficientMemoryToCreateImageBuffer");
  // Values past either end of the enumeration, here 32 and -1, get the fallback text, so a lookup
  // must check both bounds.
  display::TOGLErrorToString(static_cast<display::TOGLError>(32), text);
  EXPECT_EQ(text, "unenumerated error");
  display::TOGLErrorToString(static_cast<display::TOGLError>(-1), text);
  EXPECT_EQ(text, "unenumerated error");
}

TEST(OGLEnvironmentTest, ExtensionStringsSetCapabilityBits) {
  // The names are separated by a tab as well as by spaces, and one of them is unknown. The count
  // of 3 further down shows that the unknown name sets no bit.
  const display::OGLCapabilities bits = display::ParseExtensionStrings(
      "GL_APPLE_client_storage GL_EXT_texture_rectangle\tGL_unknown_thing GL_APPLE_texture_range", 1010);
  EXPECT_TRUE(bits.test(size_t(display::ExtensionBit("GL_APPLE_client_storage"))));
  EXPECT_TRUE(bits.test(8)) << "texture rectangle";
  // The last name, with nothing after it, counts too.
  EXPECT_TRUE(bits.test(size_t(display::ExtensionBit("GL_APPLE_texture_range"))));
  EXPECT_FALSE(bits.test(2)) << "version 1.1";
  EXPECT_FALSE(bits.test(3));
  EXPECT_EQ(bits.count(), 3u);
  // Bit 2 follows the version code: clear at 1010, set at 1050. Bit 3 comes from the text, which
  // is found here even between two other letters.
  const display::OGLCapabilities later = display::ParseExtensionStrings("xGL_SGIS_texture_edge_clampx", 1050);
  EXPECT_TRUE(later.test(2));
  EXPECT_TRUE(later.test(3)) << "the text anywhere in the string";
  // A name longer than 255 characters ends the scan; bits so far stay.
  const std::string longName = "GL_EXT_texture " + std::string(300, 'x') + " GL_EXT_subtexture";
  // Bit 9 comes from the name before the long one and stays set; bit 11 belongs to the name after
  // it, which the scan does not reach.
  const display::OGLCapabilities cut = display::ParseExtensionStrings(longName.c_str(), 1000);
  EXPECT_TRUE(cut.test(9));
  EXPECT_FALSE(cut.test(11));
  EXPECT_EQ(display::ParseExtensionStrings(nullptr, 1000).count(), 0u);
}

}  // namespace
