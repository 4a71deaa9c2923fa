#include "channels/ChannelBlur.h"

#include <algorithm>
#include <cmath>

#include "channels/ConvolutionFilter.h"
#include "channels/GBlur.h"
#include "channels/IChannelEngine.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/ScratchObj.h"
#include "channels/ie_debuggingException.h"
#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "pixels/CPixelEngine.h"

namespace {

// Blurs a channel's bytes held at `data` with the blur of its depth and
// answers the blur's answer (GBlur::kBlurDone when the bytes are to be kept).
SInt32 BlurBytes(GBlur& blur, SInt32 depth, unsigned char* data, CPixelEngine* engine) {
  if (depth == 8) return blur.blur(data, engine);
  if (depth == 16) return blur.blur16(data, engine);
  // A channel of on/off samples has no blurred form: it stays as it is.
  return GBlur::kBlurRefused;
}

// A memory block for one blur, freed at the end of its scope.
class BlurBlock {
public:
  explicit BlurBlock(SInt32 size) : mBlock(nullptr), mAddress(nullptr) {
    bool inSystem = false;
    mBlock = mem::GetNewHandle(size, inSystem, true);
    if (mBlock) mAddress = static_cast<unsigned char*>(mem::Lock(mBlock));
  }
  ~BlurBlock() {
    if (mBlock) {
      mem::Unlock(mBlock);
      mem::DisposeVHandle(mBlock);
    }
  }
  BlurBlock(const BlurBlock&) = delete;
  BlurBlock& operator=(const BlurBlock&) = delete;
  unsigned char* address() const { return mAddress; }

private:
  void* mBlock;
  unsigned char* mAddress;
};

}  // namespace

void SChannelCacheInfo::Blur(double radius) {
  GBlur blur(radius, CRect(0, 0, mHeight, mWidth), mRowBytes);
  {
    ResidentBytes bytes(*this, Access::kWrite, kUnVirtualisePurge);
    if (!bytes.address()) return;
    // A blur stopped part way has changed the bytes too.
    BlurBytes(blur, mDepth, bytes.address(), nullptr);
  }
  MarkChanged();
}

SInt32 ScratchObj::BlurChannel(SInt32 key, double radius) {
  SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "BlurChannel");
  channelstore::InFamily("BlurChannel", [&] { c->Blur(radius); });
  return kIENoError;
}

SInt32 ScratchObj::Convolve(SInt32 key, const ConvolutionFilter& filter) const {
  SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "Convolve");
  channelstore::InFamily("Convolve", [&] {
    {
      SChannelCacheInfo::ResidentBytes bytes(*c, SChannelCacheInfo::Access::kWrite,
                                             SChannelCacheInfo::kUnVirtualisePurge);
      if (!bytes.address()) return;
      filter.Convolve(bytes.address(), c->Width(), c->Height(), c->Depth());
    }
    c->MarkChanged();
  });
  return kIENoError;
}

namespace channelops {

void PrivateBlur(IChannelEngine& engine, SInt32 key, double radius) {
  channelstore::InEngineFamily("PrivateBlur", [&] {
    ScratchObj& store = engine.ChannelStore();
    const SChannelCacheInfo* c = store.FindChannel(key);
    if (!c || c->Length() <= 0) return;
    const SInt32 width = c->Width();
    const SInt32 height = c->Height();
    const SInt32 length = c->Length();
    GBlur blur(radius, CRect(0, 0, height, width), c->Rowbytes());
    // The block holds the whole channel at its own depth.
    BlurBlock block(length);
    if (!block.address()) {
      throw CLoggingException("PrivateBlur", "The blur function could not find sufficient memory");
    }
    store.GetChannelsFromRect(block.address(), CRect(0, 0, height, width), key, key, 0, false);
    // A blur that was refused or stopped by the progress procedure leaves
    // the channel as it was: only a finished blur is written back.
    if (BlurBytes(blur, c->Depth(), block.address(), &engine.PixelEngine()) != GBlur::kBlurDone) return;
    store.WriteToChannel(key, 0, length, block.address());
  });
}

void blurLayer(IChannelEngine& engine, IChannelLayer* layer, double radius) {
  if (!layer) return;
  const SInt32 count = std::min(engine.PixelEngine().primaryChannelCount(), layer->GetNumberOfPrimaryChannels());
  for (SInt32 i = 0; i < count; ++i) {
    PrivateBlur(engine, layer->GetPrimaryChannel(i), radius);
  }
}

SInt32 blur_margin(double radius) {
  if (!(radius > 0.0)) return 0;
  // The first steps of the blur's kernel build, with the short pi of the
  // margin's design.
  const double r2 = radius * radius;
  const double c = 1.0 / std::sqrt(3.1415926535 * r2);
  const double shift = 8.0 - std::trunc(std::log(c) / std::log(2.0));
  if (!(shift >= 2.0 && shift <= 24.0)) {
    throw ie_debuggingException("CPrivateImageEngine::blur", "shiftval out of range");
  }
  const double peak = c * std::ldexp(1.0, SInt32(shift));
  const double t = -std::log(1.0 / peak);
  if (t < 0.0) throw ie_debuggingException("CPrivateImageEngine::blur", "tempval < 0");
  return SInt32(std::trunc(std::sqrt(t * r2) + 0.6)) + 1;
}

void emboss(IChannelEngine& engine, IChannelLayer* layer, double, SInt32) {
  if (!layer) return;
  channelstore::InEngineFamily("emboss", [&] {
    ConvolutionFilter filter(5);
    filter.SetAll(0);
    ScratchObj& store = engine.ChannelStore();
    for (SInt32 i = engine.PixelEngine().primaryChannelCount() - 1; i >= 0; --i) {
      store.Convolve(layer->GetPrimaryChannel(i), filter);
    }
  });
}

}  // namespace channelops
