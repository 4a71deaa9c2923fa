// A whole image's worth of channels under random operations and memory
// pressure, compared after every step with a plain in-memory model: channels
// are made, written through every kind of write, moved to the disk cache by
// purges (also from inside allocations), brought back, duplicated, resized,
// deleted and streamed out and in again, and no byte is ever lost.  The
// sequences are seeded, so a failure names the seed and step that shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ChannelTestSupport.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/ScratchObj.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "pixels/CTile.h"

namespace {

using chantest::Bytes;

struct ModelChannel {
  SInt32 width = 0, height = 0, depth = 8, rowBytes = 0;
  Bytes bytes;
};

class StorePropertyTest : public chantest::StoreFixture {
protected:
  std::mt19937 rng;
  std::map<SInt32, ModelChannel> model;
  SInt64 failOver = -1;  // the allocation limit in force

  SInt32 Rand(SInt32 lo, SInt32 hi) { return std::uniform_int_distribution<SInt32>(lo, hi)(rng); }
  bool Coin() { return Rand(0, 1) == 1; }
  // Keys in the order they were made: the store draws keys from the clock,
  // so picking by creation order keeps a seed's sequence of operations the
  // same from run to run.
  std::vector<SInt32> order;
  SInt32 AnyKey() { return order[size_t(Rand(0, SInt32(order.size()) - 1))]; }
  void Forget(SInt32 key) {
    model.erase(key);
    order.erase(std::find(order.begin(), order.end(), key));
  }
  void Limit(SInt64 bytes) {
    failOver = bytes;
    tbtest::FailAllocationsOver(bytes);
  }

  void Create() {
    ModelChannel m;
    m.width = Rand(0, 70);
    m.height = Rand(0, 40);
    const SInt32 depths[] = {1, 8, 16};
    m.depth = depths[Rand(0, 2)];
    m.rowBytes = (m.width * m.depth + 7) / 8;
    const bool zero = Coin();
    m.bytes.assign(size_t(m.rowBytes * m.height), zero ? 0x00 : 0xFF);
    const SInt32 key = store->NewChannel(m.width, m.height, m.depth, 0, 0, zero ? TNewChannelFlags(kNewChannelZeroFill) : 0u, Coin(), false);
    ASSERT_EQ(0u, model.count(key));
    model[key] = m;
    order.push_back(key);
  }

  void WriteBytes(SInt32 key) {
    ModelChannel& m = model[key];
    if (m.bytes.empty()) return;
    const SInt32 offset = Rand(0, SInt32(m.bytes.size()) - 1);
    const SInt32 length = Rand(1, SInt32(m.bytes.size()) - offset);
    const Bytes data = chantest::Pattern(size_t(length), UInt32(rng()));
    ASSERT_EQ(kIENoError, store->WriteToChannel(key, offset, length, data.data()));
    std::copy(data.begin(), data.end(), m.bytes.begin() + offset);
  }

  // A planar write of a rectangle inside the channel, cut at its right
  // edge, or from row 0 past its bottom; or one that lies outside (starting
  // below the bottom edge: one starting on it and reaching below is an
  // overflow).
  void WriteRect(SInt32 key) {
    ModelChannel& m = model[key];
    if (m.width == 0 || m.height == 0) return;
    SInt32 top = Rand(0, m.height - 1), left = Rand(0, m.width - 1);
    SInt32 bottom = Rand(top + 1, m.height), right = Rand(left + 1, m.width);
    switch (Rand(0, 3)) {
      case 1: right = m.width + Rand(1, 6); break;
      case 2: top = 0, bottom = m.height + Rand(1, 6); break;
      case 3: top = m.height + Rand(1, 3), bottom = top + 2; break;
      default: break;
    }
    const bool invert = Coin();
    const SInt32 srcRowBytes = ((right - left) * m.depth + 7) / 8 + Rand(0, 5);
    const Bytes src = chantest::Pattern(size_t(srcRowBytes * (bottom - top)), UInt32(rng()));
    ASSERT_EQ(kIENoError, store->SetChannelFromRect(src.data(), srcRowBytes, SInt32(src.size()),
                                                    CRect(top, left, bottom, right), key, invert));
    if (top >= m.height) return;
    const SInt32 rows = std::min(bottom - top, m.height);
    const SInt32 cols = std::min(right, m.width) - left;
    const SInt32 lineBytes = (cols * m.depth + 7) / 8;
    const SInt32 first = (left * m.depth) / 8;
    for (SInt32 k = 0; k < rows; ++k) {
      for (SInt32 i = 0; i < lineBytes; ++i) {
        const UInt8 v = src[size_t(k * srcRowBytes + i)];
        m.bytes[size_t((top + k) * m.rowBytes + first + i)] = invert ? UInt8(255 - v) : v;
      }
    }
  }

  // A write that starts inside and reaches below: refused, nothing changes.
  void WritePastTheEnd(SInt32 key) {
    ModelChannel& m = model[key];
    if (m.height < 2 || m.width == 0) return;
    const Bytes src(size_t(m.rowBytes * (m.height + 3)), 0x77);
    EXPECT_THROW(store->SetChannelFromRect(src.data(), m.rowBytes, SInt32(src.size()),
                                           CRect(1, 0, m.height + 2, m.width), key, false),
                 CException);
  }

  void WriteInterleaved(SInt32 key) {
    ModelChannel& m = model[key];
    if (m.depth != 8 || m.width == 0 || m.height == 0) return;
    const SInt32 top = Rand(0, m.height - 1), left = Rand(0, m.width - 1);
    const SInt32 bottom = Rand(top + 1, m.height), right = Rand(left + 1, m.width);
    const SInt32 colBytes = 3, rowBytes = (right - left) * colBytes;
    const Bytes src = chantest::Pattern(size_t(rowBytes * (bottom - top)), UInt32(rng()));
    const bool invert = Coin();
    ASSERT_EQ(kIENoError, store->SetChannelFromInterleaveRect(src.data() + 1, rowBytes, colBytes,
                                                              CRect(top, left, bottom, right), key, invert));
    for (SInt32 y = top; y < bottom; ++y) {
      for (SInt32 x = left; x < right; ++x) {
        const UInt8 v = src[size_t((y - top) * rowBytes + (x - left) * colBytes + 1)];
        m.bytes[size_t(y * m.rowBytes + x)] = invert ? UInt8(~v) : v;
      }
    }
  }

  void WriteTile(SInt32 key) {
    ModelChannel& m = model[key];
    if (m.depth != 8 || m.width == 0 || m.height == 0) return;
    const SInt32 top = Rand(0, m.height - 1), left = Rand(0, m.width - 1);
    const SInt32 bottom = Rand(top + 1, m.height), right = Rand(left + 1, m.width);
    SPixelInfo info;
    info.bounds = CRect(top, left, bottom, right);
    info.rowBytes = right - left + Rand(0, 20);
    // The tile is the caller's: it is made whatever the store's memory.
    const SInt64 limit = failOver;
    Limit(-1);
    CTile tile(info, nullptr);
    Limit(limit);
    const Bytes src = chantest::Pattern(size_t(tile.bytes()), UInt32(rng()));
    std::memcpy(tile.buffer(), src.data(), src.size());
    const SInt32 op = Rand(0, 6);
    ASSERT_EQ(kIENoError, store->SetChannelFromTile(tile, key, TPixelBooleanOperation(op)));
    for (SInt32 y = top; y < bottom; ++y) {
      for (SInt32 x = left; x < right; ++x) {
        UInt8& d = m.bytes[size_t(y * m.rowBytes + x)];
        const UInt8 s = src[size_t((y - top) * tile.rowBytes() + (x - left))];
        switch (op) {
          case 0: d = d | s; break;
          case 1: d = d ^ s; break;
          case 2: d = d & s; break;
          case 3: d = UInt8(~d) & s; break;
          case 4: d = d & UInt8(~s); break;
          case 5: d = s; break;
          default: break;
        }
      }
    }
  }

  void SetPixel(SInt32 key) {
    ModelChannel& m = model[key];
    const SInt32 x = Rand(-1, m.width), y = Rand(-1, m.height);
    store->SetPixel(key, x, y);
    if (x < 0 || x >= m.width || y < 0 || y >= m.height) return;
    const size_t at = size_t(y * m.rowBytes + (x * m.depth) / 8);
    if (m.depth == 1) {
      m.bytes[at] |= UInt8(0x80 >> (x & 7));
    } else if (m.depth == 16) {
      m.bytes[at] = m.bytes[at + 1] = 0xFF;
    } else {
      m.bytes[at] = 0xFF;
    }
  }

  void Resize(SInt32 key) {
    ModelChannel& m = model[key];
    m.width = Rand(1, 70);
    m.height = Rand(1, 40);
    m.rowBytes = (m.width * m.depth + 7) / 8;
    m.bytes = chantest::Pattern(size_t(m.rowBytes * m.height), UInt32(rng()));
    ASSERT_EQ(kIENoError, store->AdjustChannelDimensions(key, m.width, m.height));
    // The content is not kept: give it one.
    ASSERT_EQ(kIENoError, store->WriteToChannel(key, 0, SInt32(m.bytes.size()), m.bytes.data()));
  }

  void StreamOutAndIn() {
    const SInt64 limit = failOver;
    Limit(-1);
    LHandleStream stream(LStream::kBigEndian);
    store->write(stream);
    stream.SetMarker(0, LStream::kFromStart);
    store->read(stream);
    Limit(limit);
  }

  // Every channel of the model is in the store with its bytes; no two
  // areas share a byte and every area lies inside the cache file.
  void Check(const std::string& where) {
    ASSERT_EQ(SInt32(model.size()), store->ChannelCount()) << where;
    std::vector<std::pair<SInt64, SInt64>> areas;
    for (const auto& [key, m] : model) {
      const SChannelCacheInfo* c = store->FindChannel(key);
      ASSERT_NE(nullptr, c) << where;
      ASSERT_EQ(m.width, c->Width()) << where;
      ASSERT_EQ(m.height, c->Height()) << where;
      ASSERT_EQ(m.depth, c->Depth()) << where;
      ASSERT_EQ(SInt32(m.bytes.size()), c->Length()) << where;
      const Bytes stored = ChannelBytes(key, Coin());
      const auto differ = std::mismatch(m.bytes.begin(), m.bytes.end(), stored.begin(), stored.end());
      ASSERT_TRUE(differ.first == m.bytes.end()) << where << " key " << key << ": " << m.width << " x " << m.height
                                                 << " x " << m.depth << " differs first at byte "
                                                 << (differ.first - m.bytes.begin());
      if (c->Length() > 0) areas.emplace_back(c->GetOffset(), c->Length());
    }
    std::sort(areas.begin(), areas.end());
    for (size_t i = 0; i < areas.size(); ++i) {
      ASSERT_GE(areas[i].first, 512) << where;
      ASSERT_LE(areas[i].first + areas[i].second, FileLength()) << where;
      if (i > 0) {
        ASSERT_LE(areas[i - 1].first + areas[i - 1].second, areas[i].first) << where;
      }
    }
  }

  void Run(UInt32 seed, int steps) {
    rng.seed(seed);
    UsePurgeHook();
    for (int i = 0; i < 24; ++i) Create();
    Check("start");
    for (int step = 0; step < steps; ++step) {
      const SInt32 action = Rand(0, 16);
      const std::string where =
          "seed " + std::to_string(seed) + " step " + std::to_string(step) + " action " + std::to_string(action);
      if (model.empty() || (action == 0 && model.size() < 40)) {
        Create();
      } else {
        const SInt32 key = AnyKey();
        switch (action) {
          case 1: WriteBytes(key); break;
          case 2: case 3: WriteRect(key); break;
          case 4: WriteInterleaved(key); break;
          case 5: WriteTile(key); break;
          case 6: SetPixel(key); break;
          case 7: store->Purge(Rand(0, 20000), Coin()); break;
          case 8: store->VirtualiseChannel(key); break;
          case 9: store->FindChannel(key)->UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory); break;
          case 10: {
            // A request from inside an allocation that fails once: the purge
            // hook moves other channels out to make room.
            tbtest::FailNthAllocation(1);
            store->GetChannel(key);
            tbtest::FailNthAllocation(0);
            break;
          }
          case 11: {
            const SInt64 limits[] = {-1, 0, 300, 3000};
            Limit(limits[Rand(0, 3)]);
            break;
          }
          case 12: {
            const SInt32 copy = store->DuplicateChannel(key);
            ASSERT_NE(0, copy) << where;
            model[copy] = model[key];
            order.push_back(copy);
            break;
          }
          case 13:
            if (Rand(0, 3) == 0) {
              store->DeleteChannel(key);
              Forget(key);
            } else {
              Resize(key);
            }
            break;
          case 14: StreamOutAndIn(); break;
          case 15: WritePastTheEnd(key); break;
          default: {
            // A read of a random rectangle, compared with the model.
            const ModelChannel& m = model[key];
            if (m.width == 0 || m.height == 0) break;
            const SInt32 top = Rand(0, m.height - 1), left = Rand(0, m.width - 1);
            const SInt32 bottom = Rand(top + 1, m.height), right = Rand(left + 1, m.width);
            const SInt32 lineBytes = ((right - left) * m.depth + 7) / 8;
            Bytes out(size_t(lineBytes * (bottom - top)));
            ASSERT_EQ(kIENoError, store->GetChannelFromRect(out.data(), SInt32(out.size()), CRect(top, left, bottom, right),
                                                            lineBytes, key));
            for (SInt32 k = 0; k < bottom - top; ++k) {
              const auto row = m.bytes.begin() + (top + k) * m.rowBytes + (left * m.depth) / 8;
              ASSERT_TRUE(std::equal(row, row + lineBytes, out.begin() + k * lineBytes)) << where;
            }
            break;
          }
        }
      }
      if (HasFatalFailure()) return;
      Check(where);
      if (HasFatalFailure()) return;
    }
    Limit(-1);
    // After everything: move all to disk, stream, and compare once more.
    store->Purge(0x7FFFFFFF, false);
    EXPECT_EQ(0, store->BytesInMemory());
    StreamOutAndIn();
    Check("end of seed " + std::to_string(seed));
  }
};

TEST_F(StorePropertyTest, NothingIsLostUnderRandomOperationsAndMemoryPressure) {
  for (UInt32 seed : {1u, 2u, 3u, 20240611u}) {
    model.clear();
    order.clear();
    store->Initialize();
    Run(seed, 400);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
