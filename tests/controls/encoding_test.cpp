#include <gtest/gtest.h>

#include "controls/ResourceUtils.h"

TEST(MacEncoding, LanguagesMapToTheirScripts) {
  struct Case { UInt32 language, encoding; };
  const Case cases[] = {{0, 0},   {20, 6},  {24, 35}, {42, 29}, {43, 29}, {56, 29}, {57, 29},
                        {49, 7},  {62, 7},  {65, 7},  {72, 7},  {68, 36}, {1, 0},   {21, 0},
                        {48, 0},  {66, 0},  {0xFFFFFFFFu, 0}};
  for (const Case& c : cases) EXPECT_EQ(GetMacEncoding(c.language), c.encoding) << c.language;
}
