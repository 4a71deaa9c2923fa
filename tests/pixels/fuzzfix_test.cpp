// Descriptions found faulty by fuzzing: the size of a planar description
// whose planes, rows and row bytes multiply beyond 64 bits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "foundation/CException.h"
#include "pixels/CPixelInfo.h"
#include "pixels/PixelMode.h"

namespace {

SPixelInfo Planar(SInt32 hiPlane, SInt32 rowBytes, double height) {
  SPixelInfo s;
  s.dpi = 72;
  s.bounds = CRect(0, 0, height, 4);
  s.loPlane = 0;
  s.hiPlane = hiPlane;
  s.colBytes = 1;
  s.rowBytes = rowBytes;
  // Planes of rows x height (held to 32 bits; beyond them no buffer can
  // be made and the strides are not checked).
  s.planeBytes = SInt32(std::min<SInt64>(((SInt64(rowBytes) + 15) & ~SInt64(15)) * SInt64(height), INT32_MAX));
  s.mode = kImageModeMultichannel;
  return s;
}

TEST(FuzzFixPixelInfo, PlanarSizeSaturatesWithoutOverflow) {
  struct Case {
    const char* name;
    SInt32 hiPlane;
    SInt32 rowBytes;
    double height;
    SInt32 bytes;
  };
  const Case cases[] = {
      {"small", 2, 16, 4, 3 * 4 * 16},
      {"just below 2 GB", 0, 1 << 27, 15, 15 * (1 << 27)},
      {"exactly 2 GB", 0, 1 << 27, 16, INT32_MAX},
      {"every factor at its largest", INT32_MAX - 1, INT32_MAX - 16, 2000000000.0, INT32_MAX},
      {"planes times rows beyond 64 bits", 2000000000, 0x40000000, 2000000000.0, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CPixelInfo info(Planar(c.hiPlane, c.rowBytes, c.height));
    EXPECT_EQ(info.format(), CPixelInfo::kPlanar);
    EXPECT_EQ(info.hiPlane(), c.hiPlane);
    EXPECT_EQ(info.bytes(), c.bytes);
  }
  // Row bytes 0 put every row of a plane on its first: a buffer of no
  // bytes whose rows overlap.  The description is refused, saying why.
  try {
    const CPixelInfo flat(Planar(INT32_MAX - 1, 0, 2000000000.0));
    ADD_FAILURE() << "accepted";
  } catch (const CException& e) {
    EXPECT_NE(std::string(e.what()).find("samples overlap"), std::string::npos) << e.what();
  }
}

}  // namespace
