// Pieces of the main object that need no host: the idle guard and its
// nesting, and the answer to the draw-picture callback.

#include <gtest/gtest.h>

#include <cstddef>

#include "module/KelvaneObj.h"

namespace {

TEST(BlockIdle, NestedGuardsShareTheOutermostOnesState) {
  EXPECT_FALSE(CBlockIdle::IsBlocked());
  {
    CBlockIdle outer;
    EXPECT_TRUE(CBlockIdle::IsBlocked());
    {
      CBlockIdle inner;
      EXPECT_TRUE(CBlockIdle::IsBlocked());
    }
    // The inner one's end does not unblock.
    EXPECT_TRUE(CBlockIdle::IsBlocked());
  }
  EXPECT_FALSE(CBlockIdle::IsBlocked());
}

TEST(DrawPictureRecord, TheSkipByteIsByte25AndTheResultBytes4To7) {
  // The host reads the record at these places.
  EXPECT_EQ(offsetof(qz_drawpicturerec, skip), 25u);
  EXPECT_EQ(offsetof(qz_drawpicturerec, result), 4u);
  EXPECT_EQ(kQZDontDrawPicture, 0x5100040B);
}

}  // namespace
