// The picture writer's stream block: a handle stream over the caller's
// handle that leaves the handle to the caller when the block dies.  The
// sanitizers of the test run catch a handle disposed of twice or used after
// it was freed; the byte order and contents are checked here by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/LStream.h"
#include "pixels/PICTParamBlock.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

namespace {

std::vector<unsigned char> Contents(Handle h) {
  const Size n = GetHandleSize(h);
  return std::vector<unsigned char>(reinterpret_cast<unsigned char*>(*h), reinterpret_cast<unsigned char*>(*h) + n);
}

class PICTStreamBlockTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
};

TEST_F(PICTStreamBlockTest, WritesGoIntoTheCallersHandleWhichOutlivesTheBlock) {
  Handle h = NewHandle(0);
  ASSERT_NE(nullptr, h);
  {
    PICTStreamBlock block(h);
    LStream& out = block.Stream();
    // Host byte order: the 16-bit and 32-bit values lie in the machine's
    // order, as memcpy puts them.
    out << UInt16(0x1234) << UInt32(0xA1B2C3D4u);
    const char tail[] = "PICT";
    out.WriteData(tail, 4);
    EXPECT_EQ(10, out.GetLength());
  }
  // The block is gone; the handle is the caller's and holds what was
  // written, grown to fit.
  ASSERT_EQ(10, GetHandleSize(h));
  std::vector<unsigned char> expected(10);
  const UInt16 a = 0x1234;
  const UInt32 b = 0xA1B2C3D4u;
  std::memcpy(expected.data(), &a, 2);
  std::memcpy(expected.data() + 2, &b, 4);
  std::memcpy(expected.data() + 6, "PICT", 4);
  EXPECT_EQ(expected, Contents(h));
  // Still a live handle: it can grow and be disposed of by its owner.
  SetHandleSize(h, 64);
  EXPECT_EQ(noErr, MemError());
  EXPECT_EQ(64, GetHandleSize(h));
  DisposeHandle(h);
}

TEST_F(PICTStreamBlockTest, AHandleWithDataIsWrittenFromItsStart) {
  Handle h = NewHandle(6);
  std::memcpy(*h, "abcdef", 6);
  {
    PICTStreamBlock block(h);
    EXPECT_EQ(6, block.Stream().GetLength());
    EXPECT_EQ(0, block.Stream().GetMarker());
    block.Stream().WriteData("XY", 2);
  }
  const std::vector<unsigned char> want = {'X', 'Y', 'c', 'd', 'e', 'f'};
  EXPECT_EQ(want, Contents(h));
  DisposeHandle(h);
}

TEST_F(PICTStreamBlockTest, WithoutAHandleTheStreamKeepsItsOwn) {
  // The stream's own handle dies with the block (the leak checker of the
  // test run would report it otherwise).
  PICTStreamBlock block(nullptr);
  block.Stream() << UInt32(7);
  EXPECT_EQ(4, block.Stream().GetLength());
}

TEST_F(PICTStreamBlockTest, ABlockDestroyedThroughItsBaseLeavesTheHandle) {
  Handle h = NewHandle(0);
  {
    std::unique_ptr<PICTPBBlock> block(new PICTStreamBlock(h));
    static_cast<PICTStreamBlock&>(*block).Stream() << UInt16(0xBEEF);
  }
  ASSERT_EQ(2, GetHandleSize(h));
  UInt16 v = 0;
  std::memcpy(&v, *h, 2);
  EXPECT_EQ(0xBEEF, v);
  DisposeHandle(h);
}

}  // namespace
