// Edges of the layer export and of the document writer: a sampling layer
// writes nothing, two layers write both records before any channel data,
// rows that pack beyond the 16-bit row counts are refused, and alpha
// channels are named in the resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/CAliasLayer.h"
#include "engine/CIEPath.h"
#include "engine/CImageLayer.h"
#include "engine/LayerTestSupport.h"
#include "foundation/CFileSpec.h"
#include "foundation/CMatrix.h"
#include "foundation/LHandleStream.h"
#include "pixels/CColorInfo.h"
#include "toolbox/Files.h"

namespace ps_export_edges_test {

namespace fs = std::filesystem;
using enginetest::RecordingEngine;
using Bytes = std::vector<unsigned char>;

namespace {

Bytes BytesOf(const LHandleStream& s) {
  Bytes out(static_cast<size_t>(s.GetLength()));
  if (!out.empty()) std::memcpy(out.data(), *s.GetSysHandle(), out.size());
  return out;
}

CImageLayer* Add(RecordingEngine& e, const CRect& bounds, const std::string& name) {
  LayerInfo info;
  info.bounds = bounds;
  info.visible = true;
  info.name = name;
  auto* layer = new CImageLayer(&e, info, false);
  e.AddLayer(layer, -1);
  return layer;
}

}  // namespace

TEST(LayerExport, RecordsFirstThenChannelsAndTheAnswerCountsThemAll) {
  RecordingEngine e(kImageModeRGBColor, 3, 6, 4);
  CImageLayer* a = Add(e, CRect(0, 0, 4, 6), "");
  CImageLayer* b = Add(e, CRect(1, 1, 3, 4), "b");
  LHandleStream out(LStream::kBigEndian);
  out << SInt16(2);  // the caller's layer count
  const SInt32 n = e.ExportLayersToPhotoShop(out, 1, false);
  const Bytes all = BytesOf(out);
  EXPECT_EQ(SInt32(all.size()) - 2, n) << "the answer is everything after the count";
  // Each record alone, written where nothing precedes it.
  LHandleStream ra(LStream::kBigEndian), rb(LStream::kBigEndian);
  a->ExportToPhotoShop(ra, 0, 1, false);
  b->ExportToPhotoShop(rb, 1, 1, false);
  const size_t la = size_t(ra.GetLength()), lb = size_t(rb.GetLength());
  ASSERT_GT(all.size(), 2 + la + lb);
  // The second record follows the first directly (its bounds 1, 1, 3, 4).
  const Bytes second(all.begin() + std::ptrdiff_t(2 + la), all.begin() + std::ptrdiff_t(2 + la + 16));
  EXPECT_EQ(second, (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 4}));
  // After both records: the first layer's first channel, compression 1.
  EXPECT_EQ(all[2 + la + lb], 0);
  EXPECT_EQ(all[2 + la + lb + 1], 1);
}

TEST(LayerExport, ASamplingLayerWritesNothing) {
  RecordingEngine plain(kImageModeRGBColor, 3, 6, 4);
  RecordingEngine sampled(kImageModeRGBColor, 3, 6, 4);
  for (RecordingEngine* e : {&plain, &sampled}) {
    Add(*e, CRect(0, 0, 4, 6), "");
    Add(*e, CRect(0, 0, 2, 2), "top");
  }
  auto* sampler = new CLayerSampler(&sampled, kImageModeRGBColor);
  sampled.AddLayer(sampler, -1);
  ASSERT_EQ(sampled.GetLayerCount(), 3);
  LHandleStream sink(LStream::kBigEndian);
  EXPECT_EQ(sampler->ExportToPhotoShop(sink, 2, 1, false), -1);
  EXPECT_EQ(sink.GetLength(), 0);
  LHandleStream a(LStream::kBigEndian), b(LStream::kBigEndian);
  const SInt32 na = plain.ExportLayersToPhotoShop(a, 1, false);
  const SInt32 nb = sampled.ExportLayersToPhotoShop(b, 1, false);
  EXPECT_EQ(na, nb);
  EXPECT_EQ(BytesOf(a).size(), BytesOf(b).size());
}

TEST(DocumentEdges, RowsPackingBeyondTheCountTableAreRefused) {
  // 65,600 pixels of bytes without runs pack to more than 65,535 bytes.
  const SInt32 w = 65600;
  RecordingEngine e(kImageModeGrayScale, 1, w, 1);
  CImageLayer* bottom = Add(e, CRect(0, 0, 1, w), "");
  enginetest::Fill(e, (*bottom)[0], [](int x, int) { return static_cast<unsigned char>((x * 7) ^ (x >> 8)); });
  Add(e, CRect(0, 0, 1, 1), "dot");
  e.SetMatrix(CMatrix(w, 0, 0, 1, 0, 0));
  const fs::path path = fs::temp_directory_path() / ("kelvane-wide-" + std::to_string(getpid()) + ".psd");
  FSSpec spec;
  tbfiles::PathToSpec(path.string(), &spec);
  const std::string text = enginetest::ThrownText([&] { e.ExportPhotoshopDocument(CFileSpec(spec), false, 0); });
  EXPECT_NE(text.find("does not fit the row count table"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(path)) << "the partial file is deleted";
  std::error_code ec;
  fs::remove(path, ec);
}

TEST(ResourceEdges, AlphaChannelsAreNamedAfterTheTransparency) {
  RecordingEngine e(kImageModeRGBColor, 4, 6, 4);
  // Channel records for the three colours and one alpha channel.
  for (const char* name : {"Red", "Green", "Blue"})
    e.AddChannelRecord(name, CColorInfo(static_cast<unsigned char>(0)), 1.0, false, -1);
  e.AddChannelRecord("Mask", CColorInfo(static_cast<unsigned char>(0), 0, 255), 0.5, false, -1);
  struct Sink : IPSResourceTransport {
    void AddPSResource(SInt16 id, const std::string&, SInt32 size, const char* data) override {
      if (size > 0) got[id] = Bytes(reinterpret_cast<const unsigned char*>(data), reinterpret_cast<const unsigned char*>(data) + size);
      ids.push_back(id);
    }
    std::map<SInt16, Bytes> got;
    std::vector<SInt16> ids;
  } sink;
  e.TransferResources(&sink, true, 0, 1);
  Bytes names = {12};
  for (char c : std::string("Transparency")) names.push_back(static_cast<unsigned char>(c));
  names.push_back(4);
  for (char c : std::string("Mask")) names.push_back(static_cast<unsigned char>(c));
  EXPECT_EQ(sink.got[1006], names);
  // Two display records of 14 bytes: the default (opacity 100, kind 0),
  // then the alpha channel's (opacity 50).
  const Bytes& d = sink.got[1007];
  ASSERT_EQ(d.size(), 28u);
  EXPECT_EQ(d[10] * 256 + d[11], 100);
  EXPECT_EQ(d[12], 0);
  EXPECT_EQ(d[14 + 10] * 256 + d[14 + 11], 50);
  EXPECT_EQ(std::count(sink.ids.begin(), sink.ids.end(), SInt16(1045)), 0);
}

}  // namespace ps_export_edges_test
