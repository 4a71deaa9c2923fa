// Colour management installed once for the whole binary, and a fixture
// that can report ColorSync as absent.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolbox/MacTypes.h"
#include "toolbox/testing.h"

namespace colourtest {

// The bytes of a file, empty when it cannot be read.
std::vector<unsigned char> ReadFile(const std::string& path);
// sRGB.icc and Ghostscript's default CMYK profile.
std::string SRGBPath();
std::string DefaultCMYKPath();
std::string DefaultGreyPath();

class ColourTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
  // Gestalt answers that ColorSync is not there.
  static void ReportColorSyncAbsent();
};

}  // namespace colourtest
