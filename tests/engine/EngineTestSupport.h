// Small helpers shared by the engine tests.
#pragma once

#include <cstdlib>
#include <string>

#include "common/OutsideTools.h"
#include "foundation/CException.h"
#include "pixels/CPixelInfo.h"

namespace enginetest {

using ::testsupport::InCI;
using ::testsupport::SystemPython;

inline SPixelInfo PlanarInfo(PixelMode mode, SInt32 planes, SInt32 width, SInt32 height, SInt32 sampleBytes = 1) {
  SPixelInfo s;
  s.bounds = CRect(0, 0, height, width);
  s.loPlane = 0;
  s.hiPlane = planes - 1;
  s.colBytes = sampleBytes;
  s.rowBytes = calcRowBytes(width * sampleBytes);
  s.planeBytes = s.rowBytes * height;
  s.mode = mode;
  s.whiteIsZero = false;
  return s;
}

template <class F>
std::string ThrownText(F body) {
  try {
    body();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace enginetest
