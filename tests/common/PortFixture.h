// A test that starts from a fresh toolbox and leaves the port and device it
// found current, with every window it made disposed of.
#pragma once

#include <gtest/gtest.h>

#include "toolbox/MacWindows.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/testing.h"

namespace testsupport {

class PortRestoringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    GetGWorld(&mSavedPort, &mSavedDevice);
  }
  void TearDown() override {
    SetGWorld(mSavedPort, mSavedDevice);
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
    tbtest::Reset();
  }

  CGrafPtr mSavedPort = nullptr;
  GDHandle mSavedDevice = nullptr;
};

}  // namespace testsupport
