#include "channels/SeedFill.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <vector>

#include "channels/IChannelEngine.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/ScratchObj.h"
#include "channels/ie_debuggingException.h"
#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "pixels/CPixelEngine.h"

namespace {

// Reads source samples (8-bit) one at a time: from the pinned memory block
// when the channel could be brought into memory, else from rows read from
// the disk cache, of which a few are kept.
class SourceSamples {
public:
  explicit SourceSamples(const SChannelCacheInfo& channel) : mChannel(channel), mResident(nullptr) {
    channel.UnVirtualise(SChannelCacheInfo::kUnVirtualisePurge | SChannelCacheInfo::kUnVirtualiseSystemMemory);
    mResident = std::make_unique<SChannelCacheInfo::ResidentBytes>(channel);
  }
  unsigned char operator()(SInt32 x, SInt32 y) {
    if (mResident->address()) return mResident->address()[SInt64(y) * mChannel.Rowbytes() + x];
    return Row(y)[x];
  }

private:
  static constexpr size_t kRowsKept = 64;

  const unsigned char* Row(SInt32 y) {
    auto found = mRows.find(y);
    if (found != mRows.end()) return found->second.data();
    if (mRows.size() >= kRowsKept) {
      mRows.erase(mOrder.front());
      mOrder.pop_front();
    }
    std::vector<unsigned char> row(static_cast<size_t>(mChannel.Rowbytes()));
    mChannel.ReadChannelBytes(y * mChannel.Rowbytes(), mChannel.Rowbytes(), row.data());
    mOrder.push_back(y);
    return mRows.emplace(y, std::move(row)).first->second.data();
  }

  const SChannelCacheInfo& mChannel;
  std::unique_ptr<SChannelCacheInfo::ResidentBytes> mResident;
  std::map<SInt32, std::vector<unsigned char>> mRows;
  std::list<SInt32> mOrder;
};

// Tests and sets the mask's pixels: in the pinned memory block when the
// mask can be had in memory, else through the channel's own pixel test and
// set, which work on its disk area.
class MaskPixels {
public:
  explicit MaskPixels(const SChannelCacheInfo& mask) : mMask(mask), mResident(nullptr), mChanged(false) {
    mask.UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory);
    mResident = std::make_unique<SChannelCacheInfo::ResidentBytes>(mask);
  }
  ~MaskPixels() {
    mResident.reset();
    if (mChanged) mMask.MarkChanged();
  }
  bool On(SInt32 x, SInt32 y) const {
    if (x < 0 || y < 0 || x >= mMask.Width() || y >= mMask.Height()) return false;
    const unsigned char* p = mResident->address();
    if (!p) return mMask.PixelOn(x, y);
    p += SInt64(y) * mMask.Rowbytes() + (SInt64(x) * mMask.Depth()) / 8;
    switch (mMask.Depth()) {
      case 1: return (p[0] & (0x80 >> (x & 7))) != 0;
      case 16: return p[0] != 0 || p[1] != 0;
      default: return p[0] != 0;
    }
  }
  void Set(SInt32 x, SInt32 y) {
    if (x < 0 || y < 0 || x >= mMask.Width() || y >= mMask.Height()) return;
    mChanged = true;
    unsigned char* p = mResident->address();
    if (!p) {
      mMask.SetPixel(x, y);
      return;
    }
    p += SInt64(y) * mMask.Rowbytes() + (SInt64(x) * mMask.Depth()) / 8;
    switch (mMask.Depth()) {
      case 1: p[0] |= static_cast<unsigned char>(0x80 >> (x & 7)); break;
      case 16: p[0] = p[1] = 0xFF; break;
      default: p[0] = 0xFF; break;
    }
  }

private:
  const SChannelCacheInfo& mMask;
  std::unique_ptr<SChannelCacheInfo::ResidentBytes> mResident;
  bool mChanged;
};

}  // namespace

SInt32 ScratchObj::SeedFill(const CRect& window, SInt32 sourceKey, SInt32 maskKey, SInt32 x, SInt32 y,
                            unsigned char tolerance) {
  return channelstore::InEngineFamily("ScratchObj::SeedFill", [&]() -> SInt32 {
    const SChannelCacheInfo* source = FindChannel(sourceKey);
    const SChannelCacheInfo* mask = FindChannel(maskKey);
    if (!source || !mask) return -1;
    // Sources are read one byte per pixel; only 8-bit sources are filled.
    if (source->Depth() != 8) return -1;
    // The window, held to the pixels the source has.
    const SInt32 left = std::max<SInt32>(tolong(window.left), 0);
    const SInt32 top = std::max<SInt32>(tolong(window.top), 0);
    const SInt32 right = std::min<SInt32>(tolong(window.right), source->Width());
    const SInt32 bottom = std::min<SInt32>(tolong(window.bottom), source->Height());
    if (x < left || x >= right || y < top || y >= bottom) return -1;

    SourceSamples sample(*source);
    MaskPixels marks(*mask);
    if (marks.On(x, y)) return -1;

    const SInt32 seed = sample(x, y);
    const SInt32 half = tolerance / 2;
    const SInt32 low = std::max<SInt32>(0, seed - half);
    const SInt32 high = std::min<SInt32>(255, seed - half + tolerance);
    auto fillable = [&](SInt32 cx, SInt32 cy) {
      if (marks.On(cx, cy)) return false;
      const SInt32 v = sample(cx, cy);
      return v >= low && v <= high;
    };

    std::vector<fillSegment> stack;
    stack.reserve(4000);
    auto push = [&](SInt32 xl, SInt32 xr, SInt32 row, SInt32 dy) {
      if (row + dy >= top && row + dy < bottom) stack.push_back({xl, xr, row, dy});
    };
    push(x, x, y, 1);
    push(x, x, y + 1, -1);

    while (!stack.empty()) {
      const fillSegment s = stack.back();
      stack.pop_back();
      const SInt32 row = s.y + s.dy;
      SInt32 c = s.xl;
      // Left from the segment's start.
      for (; c >= left && fillable(c, row); --c) marks.Set(c, row);
      SInt32 l = 0;
      bool skip = c >= s.xl;
      if (!skip) {
        l = c + 1;
        if (l < s.xl) push(l, s.xl - 1, row, -s.dy);  // leak on the left
        c = s.xl + 1;
      }
      do {
        if (!skip) {
          for (; c < right && fillable(c, row); ++c) marks.Set(c, row);
          push(l, c - 1, row, s.dy);
          if (c > s.xr + 1) push(s.xr + 1, c - 1, row, -s.dy);  // leak on the right
        }
        skip = false;
        // Past the pixels of the segment that cannot be filled (also the
        // marked ones, so that no segment starts behind a marked pixel).
        for (++c; c <= s.xr && c < right && !fillable(c, row); ++c) {
        }
        l = c;
      } while (c <= s.xr && c < right);
    }
    return -1;
  });
}

namespace channelops {

ChannelID SeedFill(IChannelEngine& engine, IChannelLayer* layer, SInt32 x, SInt32 y, unsigned char tolerance,
                   bool useMatte, bool invert) {
  return channelstore::InEngineFamily("SeedFill", [&]() -> ChannelID {
    ChannelID answer(-1);
    if (!layer) return answer;
    const CRect bounds = layer->Bounds();
    if (!(x < bounds.right && y < bounds.bottom)) return answer;
    const SInt32 seedX = std::max<SInt32>(0, x - tolong(bounds.left));
    const SInt32 seedY = std::max<SInt32>(0, y - tolong(bounds.top));
    if (!layer->IsImageLayer()) throw CLoggingException("SeedFill", "This is not an image layer");

    ScratchObj& store = engine.ChannelStore();
    SInt32 mask = layer->GetMatteChannel();
    if (mask < 0) {
      if (useMatte) {
        mask = layer->MakeMatteChannel(0);
      } else {
        CPixelEngine& pixels = engine.PixelEngine();
        auto record = std::make_unique<SChannelInfo>();
        // The new channel starts empty (a channel that started full would
        // count every pixel as marked, and the fill would select nothing).
        mask = store.NewChannel(pixels.width(), pixels.height(), pixels.depth(), tolong(bounds.left),
                                tolong(bounds.top), 1 | kNewChannelZeroFill, layer->IsVisible(), true);
        record->SetAlphaChannelIndex(mask);
        SChannelInfo* added = record.release();
        try {
          pixels.AddChannelRecord(added, -1);  // deletes the record when it fails
        } catch (...) {
          store.DeleteChannel(mask);
          throw;
        }
        answer = added->GetID();
      }
    }
    const CRect window(0, 0, tolong(bounds.bottom) - tolong(bounds.top), tolong(bounds.right) - tolong(bounds.left));
    store.SeedFill(window, (*layer)[0], mask, seedX, seedY, tolerance);
    if (invert) store.InvertChannel(mask);
    return answer;
  });
}

}  // namespace channelops
