// The live host fixture itself: the module's wrappers reach the stand-in.

#include <gtest/gtest.h>

#include "LiveHost.h"
#include "host/QZDocuments.h"

TEST(LiveHost, WrappersReachTheStandInsDocuments) {
  hosttest::LiveHost live;
  ASSERT_TRUE(live.SetUp());
  EXPECT_EQ(qzutil::mygetcurdoc(), -1);
  hostapp::Document doc;
  const SInt16 id = live.Add(std::move(doc));
  EXPECT_EQ(qzutil::mygetcurdoc(), id);
  EXPECT_FALSE(live.Calls("doc.10").empty());
}
