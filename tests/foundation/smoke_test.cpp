/*
 * Checks that a default-constructed CException has empty text and error 0.
 */
#include <gtest/gtest.h>

#include "foundation/CException.h"

TEST(CExceptionTest, DefaultIsEmpty) {
  CException e;
  EXPECT_STREQ("", e.what());
  EXPECT_EQ(0, e.error());
}
