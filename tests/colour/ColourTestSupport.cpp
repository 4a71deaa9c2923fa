/*
 * Sets up what the colour tests share. A global environment, registered during static
 * initialisation, installs colour management before any test runs, and small helpers give profile
 * paths, read a file whole (empty if it cannot be opened) and set a Gestalt error.
 */
#include "ColourTestSupport.h"

#include <fstream>
#include <iterator>

#include "colour/ColorTransforms.h"

namespace colourtest {

namespace {
class ColourEnvironment : public ::testing::Environment {
public:
  void SetUp() override { InstallColourManagement(); }
};
// GoogleTest owns and deletes the environment; the variable exists only so that its initialiser
// runs.
[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new ColourEnvironment);
}  // namespace

std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SRGBPath() { return "/usr/share/color/icc/sRGB.icc"; }
std::string DefaultCMYKPath() { return "/usr/share/color/icc/ghostscript/default_cmyk.icc"; }
std::string DefaultGreyPath() { return "/usr/share/color/icc/ghostscript/default_gray.icc"; }

void ColourTest::ReportColorSyncAbsent() { tbtest::SetGestaltError('cmta', -5551); }

}  // namespace colourtest
