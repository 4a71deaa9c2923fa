// The disk cache of an engine that imports a layered document.  The cache
// file's layout is fixed: a 516-byte header region beginning with the
// file's 8-byte tag, then channel areas that start on multiples of 512
// bytes, each holding its channel's rows packed end to end.  Before the
// layers come in, the import makes the file as long as its header region
// and one full-size channel of the document, so that the channels of the
// import lie after that room.  The places are worked out by hand from the
// layout and looked for in the file itself: each channel, moved out to the
// disk, is read back from the file where the layout puts it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// The cache file's bytes, read past the engine.
std::vector<unsigned char> ImportCacheFileBytes(const ScratchObj& store) {
  std::string path;
  tbfiles::SpecToPath(static_cast<const FSSpec&>(store.GetFileSpec()), &path);
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

unsigned char ImportCacheSample(int layer, int channel, int x, int y) {
  return static_cast<unsigned char>(90 * layer + 30 * channel + x + y);
}

}  // namespace

TEST_F(ImportCacheTest, ChannelsLieInTheFileAfterRoomForOneFullSizeChannel) {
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
      enginetest::Fill(source, (*layer)[c], [n, c](int x, int y) { return ImportCacheSample(n, c, x, y); });
  }
  const std::string path = ::testing::TempDir() + "/import_cache.psd";
  source.ExportPhotoshopDocument(ImportCacheSpec(path), false, 0);
  CPhotoshopImageFile file(ImportCacheSpec(path));
  file.Open();
  ASSERT_EQ(2, file.GetLayerCount());

  CImageEngine imported;
  ASSERT_EQ(0, imported.ImportPhotoshopDocument(file, 72, false));
  ASSERT_EQ(2, imported.GetLayerCount());

  // The layout, by hand: the header region, one channel of 8-bit rows
  // packed end to end, areas on multiples of 512.  The first channel the
  // import makes follows the header region and the room of one channel:
  // 516 + 600 = 1,116 rounded up, 1,536.  (Without the room it would lie at
  // 1,024, the first multiple after the header region; with room for the
  // whole image, 516 + 1,800, at 2,560.)
  const SInt64 headerRegion = 516, areaUnit = 512, channelBytes = SInt64(w) * h;
  const SInt64 firstArea = (headerRegion + channelBytes + areaUnit - 1) / areaUnit * areaUnit;
  ASSERT_EQ(1536, firstArea);

  ScratchObj& store = imported.ChannelStore();
  int n = 0;
  for (const CLayer* layer : imported.Layers()) {
    for (SInt32 c = 0; c < 3; ++c) {
      SCOPED_TRACE("layer " + std::to_string(n) + " channel " + std::to_string(c));
      const SInt32 key = (*layer)[c];
      const SChannelCacheInfo* channel = store.FindChannel(key);
      ASSERT_NE(nullptr, channel);
      const SInt64 offset = channel->GetOffset();
      if (n == 0 && c == 0) {
        EXPECT_EQ(firstArea, offset);
      }
      EXPECT_GE(offset, firstArea);
      EXPECT_EQ(0, offset % areaUnit);
      // Moved out, the channel's rows lie in the file at its area.
      store.VirtualiseChannel(key);
      const std::vector<unsigned char> bytes = ImportCacheFileBytes(store);
      ASSERT_GE(SInt64(bytes.size()), offset + channelBytes);
      std::vector<unsigned char> expected, stored(bytes.begin() + offset, bytes.begin() + offset + channelBytes);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) expected.push_back(ImportCacheSample(n, c, x, y));
      EXPECT_EQ(expected, stored);
    }
    ++n;
  }
  // The file is the engine's cache: it begins with the tag, the bytes of
  // "salve me" in reverse order.
  const std::vector<unsigned char> bytes = ImportCacheFileBytes(store);
  ASSERT_GE(bytes.size(), size_t(headerRegion));
  EXPECT_EQ(std::string("em evlas"), std::string(bytes.begin(), bytes.begin() + 8));
}
