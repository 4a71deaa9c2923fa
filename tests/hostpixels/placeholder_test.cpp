// Placeholder until the engines' tests arrive.
#include <gtest/gtest.h>

#include "LiveHost.h"

TEST(HostPixels, LiveHostIsAvailable) {
  hosttest::LiveHost live;
  EXPECT_TRUE(live.SetUp());
}
