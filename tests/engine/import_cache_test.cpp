// The disk cache of an engine that imports a layered document: before the
// layers come in, the cache file is made as long as its header region and
// one full-size channel of the document, so that the channels of the
// import are placed after that room.  The places are worked out by hand
// from the cache file's layout: a 516-byte header region, then areas that
// start on multiples of 512 bytes.
#include <gtest/gtest.h>

#include <string>

#include "LayerTestSupport.h"
#include "channels/SChannelCacheInfo.h"
#include "engine/CImageLayer.h"
#include "foundation/CFileSpec.h"
#include "photoshop/CPhotoshopImageFile.h"
#include "toolbox/Files.h"

namespace {

using ImportCacheTest = enginetest::ToolboxTest;

CFileSpec ImportCacheSpec(const std::string& path) {
  FSSpec spec;
  tbfiles::PathToSpec(path, &spec);
  return CFileSpec(spec);
}

}  // namespace

TEST_F(ImportCacheTest, RoomForOneFullSizeChannelBeforeTheLayers) {
  // An RGB document of two full-size layers, 30 x 20: one channel is 600
  // bytes, the image's three planes 1,800.
  const SInt32 w = 30, h = 20;
  enginetest::RecordingEngine source(kImageModeRGBColor, 3, w, h);
  for (int n = 0; n < 2; ++n) {
    LayerInfo info;
    info.bounds = CRect(0, 0, h, w);
    info.visible = true;
    auto* layer = new CImageLayer(&source, info, false);
    source.AddLayer(layer, -1);
    for (SInt32 c = 0; c < 3; ++c)
      enginetest::Fill(source, (*layer)[c], [n, c](int x, int y) { return static_cast<unsigned char>(90 * n + 30 * c + x + y); });
  }
  const std::string path = ::testing::TempDir() + "/import_cache.psd";
  source.ExportPhotoshopDocument(ImportCacheSpec(path), false, 0);
  CPhotoshopImageFile file(ImportCacheSpec(path));
  file.Open();
  ASSERT_EQ(2, file.GetLayerCount());

  CImageEngine imported;
  ASSERT_EQ(0, imported.ImportPhotoshopDocument(file, 72, false));
  ASSERT_EQ(2, imported.GetLayerCount());
  // The first channel the import makes is placed at the end of a file of
  // 516 + 600 = 1,116 bytes: at 1,536.  (Sized for the whole image instead,
  // 516 + 1,800 = 2,316 bytes, it would lie at 2,560.)
  const CLayer* bottom = imported.Layers().front();
  const SChannelCacheInfo* first = imported.ChannelStore().FindChannel((*bottom)[0]);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(1536, first->GetOffset());
}
