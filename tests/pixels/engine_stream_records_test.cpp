// Channel records in the pixel engine stream that come from outside: a
// record's opacity must be a fraction before the record joins the engine
// (spot records turn it into fixed-point solidity tables at once).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "PixelEngineTestSupport.h"
#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"
#include "pixels/CEncapsulatedPixelEngine.h"
#include "toolbox/testing.h"

using enginetest::Planar;
using enginetest::TestEngine;
using enginetest::ThrownText;

namespace {

// An opacity no other field of the stream spells by chance.
constexpr double kMarkedOpacity = 0.123456789;

std::vector<unsigned char> Bytes(const LHandleStream& s) {
  const Handle h = s.GetSysHandle();
  return std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(*h),
                                    reinterpret_cast<const unsigned char*>(*h) + s.GetLength());
}

// The big-endian bytes of a double as the stream writes it.
std::vector<unsigned char> DoubleBytes(double d) {
  UInt64 bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  std::vector<unsigned char> b;
  for (int shift = 56; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(bits >> shift));
  return b;
}

class EngineStreamRecordsTest : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }

  // The stream of an RGB engine with an alpha record and, after it, a
  // record (spot or not, as the test's parameter says) whose opacity is
  // `opacity`, put into the bytes in place of the marked value.
  std::vector<unsigned char> StreamWithOpacity(double opacity) {
    TestEngine engine(Planar(kImageModeRGBColor, 3, 8, 4));
    engine.AddChannelRecord("Alpha 1", CColorInfo(uint8_t(1), uint8_t(2), uint8_t(3)), 0.5, false, -1);
    engine.AddChannelRecord("Marked", CColorInfo(uint8_t(200), uint8_t(100), uint8_t(0)), kMarkedOpacity, GetParam(),
                            -1);
    LHandleStream out(LStream::kBigEndian);
    engine.write(out);
    std::vector<unsigned char> bytes = Bytes(out);
    const std::vector<unsigned char> marked = DoubleBytes(kMarkedOpacity);
    auto at = std::search(bytes.begin(), bytes.end(), marked.begin(), marked.end());
    EXPECT_NE(bytes.end(), at);
    EXPECT_EQ(bytes.end(), std::search(at + 1, bytes.end(), marked.begin(), marked.end()));
    const std::vector<unsigned char> replaced = DoubleBytes(opacity);
    if (at != bytes.end()) std::copy(replaced.begin(), replaced.end(), at);
    return bytes;
  }

  // Reads the bytes into a fresh engine; answers the thrown text ("" when
  // the read succeeded).
  std::string Read(std::vector<unsigned char> bytes, TestEngine& into) {
    LDataStream in(bytes.data(), SInt32(bytes.size()), LStream::kBigEndian);
    return ThrownText([&] { into.read(in); });
  }
};

TEST_P(EngineStreamRecordsTest, OpacitiesOfZeroToOneAreRead) {
  for (double opacity : {0.0, 0.25, 1.0}) {
    TestEngine engine(Planar(kImageModeGrayScale, 1, 1, 1));
    EXPECT_EQ("", Read(StreamWithOpacity(opacity), engine)) << opacity;
    ASSERT_EQ(2, engine.GetChannelInfoCount());
  }
}

TEST_P(EngineStreamRecordsTest, OpacitiesOutsideZeroToOneAreRefused) {
  const double cases[] = {-0.5,
                          1.5,
                          -9.08951e+213,
                          1e300,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
  for (double opacity : cases) {
    TestEngine engine(Planar(kImageModeGrayScale, 1, 1, 1));
    const std::string text = Read(StreamWithOpacity(opacity), engine);
    EXPECT_NE(std::string::npos, text.find("channel record [1] opacity")) << opacity << ": " << text;
    // The record before it was read; the refused one did not join.
    EXPECT_EQ(1, engine.GetChannelInfoCount()) << opacity;
  }
}

// The in-memory copy reads the same part first and refuses the same way.
TEST_P(EngineStreamRecordsTest, TheCopyEngineRefusesTheSameRecords) {
  TestEngine source(Planar(kImageModeGrayScale, 1, 4, 2));
  std::unique_ptr<CEncapsulatedPixelEngine> copy(CreateCEncapsulatedPixelEngine(source));
  copy->AddChannelRecord("Marked", CColorInfo(uint8_t(9), uint8_t(8), uint8_t(7)), kMarkedOpacity, GetParam(), -1);
  LHandleStream out(LStream::kBigEndian);
  copy->write(out);
  std::vector<unsigned char> bytes = Bytes(out);
  const std::vector<unsigned char> marked = DoubleBytes(kMarkedOpacity);
  auto at = std::search(bytes.begin(), bytes.end(), marked.begin(), marked.end());
  ASSERT_NE(bytes.end(), at);
  const std::vector<unsigned char> nan = DoubleBytes(std::numeric_limits<double>::quiet_NaN());
  std::copy(nan.begin(), nan.end(), at);

  CEncapsulatedPixelEngine again;
  LDataStream in(bytes.data(), SInt32(bytes.size()), LStream::kBigEndian);
  const std::string text = ThrownText([&] { again.read(in); });
  EXPECT_NE(std::string::npos, text.find("opacity")) << text;
  EXPECT_EQ(0, again.GetChannelInfoCount());
  EXPECT_EQ(nullptr, again.GetStore());
}

INSTANTIATE_TEST_SUITE_P(SpotAndAlpha, EngineStreamRecordsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Spot" : "Alpha"; });

}  // namespace
