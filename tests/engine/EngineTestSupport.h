// Small helpers shared by the engine tests.
#pragma once

#include <cstdlib>
#include <string>

#include "foundation/CException.h"
#include "pixels/CPixelInfo.h"

namespace enginetest {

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

// The system's Python with numpy, or empty when the build found none.
inline std::string SystemPython() {
#ifdef KELVANE_SYSTEM_PYTHON
  return KELVANE_SYSTEM_PYTHON;
#else
  return "";
#endif
}

// True when CI demands every outside tool.
inline bool InCI() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

}  // namespace enginetest
