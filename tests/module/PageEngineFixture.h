// A live host with the example poster (or a document of the test's own) and
// page-item image engines over it, for the tests of the page-item engine.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../hostapp/TestDocs.h"
#include "LiveHost.h"
#include "foundation/LListener.h"
#include "host/HostColourValues.h"
#include "hostapp/DocumentFile.h"
#include "module/pageitems/CPageItemImageEngine.h"
#include "module/pageitems/CPageItemWatcher.h"
#include "pixels/CTile.h"

namespace moduletest {

using namespace hostapp;

// Box ids of the example poster.
enum : SInt32 {
  kPosterPicture = 1,   // sky.tif, frame 2 pt in colour 1
  kPosterHeadline = 2,  // text on colour 11
  kPosterBody = 3,      // transparent text box
  kPosterLine = 4,      // line, 3 pt in colour 9
  kPosterSun = 5,       // oval picture box, group member
  kPosterPanel = 6,     // rounded rotated box, group member
  kPosterGroup = 7,     // group of 5 and 6
};

// Counts the messages of an engine.
class MessageCounter : public LListener {
public:
  void ListenToMessage(SInt32 message, void*) override { messages.push_back(message); }
  SInt32 Count(SInt32 message) const {
    SInt32 n = 0;
    for (SInt32 m : messages) n += (m == message);
    return n;
  }
  std::vector<SInt32> messages;
};

// An empty planar description of a mode at a resolution.
inline SPixelInfo EngineInfo(PixelMode mode, double dpi) {
  SPixelInfo s;
  const SInt32 planes = mode == kImageModeRGBColor ? 3 : mode == kImageModeCMYKColor ? 4 : 1;
  s.dpi = dpi;
  s.bounds = CRect(0, 0, 1, 1);
  s.loPlane = 0;
  s.hiPlane = planes - 1;
  s.colBytes = 1;
  s.rowBytes = calcRowBytes(1);
  s.planeBytes = s.rowBytes;
  s.mode = mode;
  s.whiteIsZero = mode != kImageModeRGBColor;
  return s;
}

// The samples of a whole engine, plane by plane, each plane row by row
// (width x height bytes a plane), in the engine's own mode.
inline std::vector<UInt8> Samples(const CPixelEngine& e) {
  SPixelInfo s = e.info();
  const SInt32 w = e.width(), h = e.height();
  s.bounds = e.bounds();
  s.colBytes = 1;
  s.rowBytes = calcRowBytes(w);
  s.planeBytes = s.rowBytes * h;
  CTile tile(s, nullptr);
  e.GetTile(&tile);
  const SInt32 planes = s.hiPlane - s.loPlane + 1;
  std::vector<UInt8> out;
  out.reserve(size_t(w) * size_t(h) * size_t(planes));
  for (SInt32 p = 0; p < planes; ++p)
    for (SInt32 y = 0; y < h; ++y) {
      const UInt8* row = tile.buffer() + size_t(p) * size_t(s.planeBytes) + size_t(y) * size_t(s.rowBytes);
      out.insert(out.end(), row, row + w);
    }
  return out;
}

class PageEngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    // The module's main object does this at start: host colours through the
    // host's colour services.
    InstallHostColourValues();
    live.Add(ReadDocument(testdocs::ExamplePath("poster.json")));
    live.host.Trace().Clear();
  }
  std::unique_ptr<CPageItemImageEngine> MakeEngine(double dpi = 72, PixelMode mode = kImageModeRGBColor) {
    auto e = std::make_unique<CPageItemImageEngine>();
    e->Initialise(EngineInfo(mode, dpi), 0);
    return e;
  }
  Item& ItemOf(SInt32 id) { return *live.Doc().FindItem(id); }

  hosttest::LiveHost live;
};

}  // namespace moduletest
