// The Photoshop document reader: header, colour mode data, image
// resources, layer and mask section with its global blocks, and the
// composite.  Input: a document.  What opens is then read whole: the
// resources section, the thumbnail resource as a picture and as a
// thumbnail engine, the composite's lines and channels, its alpha tiles,
// and every channel of every layer; each read ends with data or one of the
// system's own exceptions.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "channels/ProgressRate.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"
#include "photoshop/CPhotoshopImageFile.h"
#include "pixels/CTile.h"
#include "pixels/CEncapsulatedPixelEngine.h"
#include "pixels/DuotoneInfo.h"
#include "toolbox/Memory.h"

namespace {
constexpr SInt64 kMaxPixels = SInt64(1) << 18;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size < 1 || size > 0x100000) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  LDataStream stream(bytes.data(), SInt32(size), LStream::kBigEndian);
  std::unique_ptr<CPhotoshopImageFile> file;
  try {
    file = std::make_unique<CPhotoshopImageFile>(stream);
  } catch (const CException&) {
    return 0;
  }
  std::unique_ptr<DuotoneInfo> duotone(file->ReleaseDuotoneInformation());
  try {
    Handle all = file->GetAllResources();
    kfuzz::Require(GetHandleSize(all) == file->GetResourcesLength(), "the resources section of another length");
    DisposeHandle(all);
  } catch (const CException&) {
  }
  try {
    if (PicHandle picture = file->GetThumbnail()) DisposeHandle(reinterpret_cast<Handle>(picture));
  } catch (const CException&) {
  }
  try {
    CEncapsulatedPixelEngine* thumbnail = nullptr;
    file->GetThumbnail(16, 16, &thumbnail);
    if (thumbnail) {
      kfuzz::Require(thumbnail->width() <= 16 && thumbnail->height() <= 16, "a thumbnail larger than asked");
      delete thumbnail;
    }
  } catch (const CException&) {
  }
  const SInt32 w = file->width(), h = file->height();
  if (SInt64(w) * h * file->planes() > kMaxPixels) return 0;
  ProgressRate rate;
  try {
    file->SetCompositeMode(true);
    std::vector<char> lines(size_t(file->SourceRowBytes()) * size_t(h) * size_t(file->planes()) + 1);
    file->ReadLines(lines.data(), file->SourceRowBytes(), 0, h, 0, file->planes() - 1);
  } catch (const CException&) {
  }
  for (SInt32 c = -1; c < file->planes(); ++c) {
    try {
      LHandleStream out(LStream::kBigEndian);
      file->GetCurrentLayerChannelData(out, (w + 1) / 2, (h + 1) / 2, (w + 1) / 2, c, rate);
      kfuzz::Require(out.GetLength() <= SInt64((w + 1) / 2) * ((h + 1) / 2), "a composite channel wrote too much");
    } catch (const CException&) {
    }
  }
  file->SetCompositeMode(false);
  try {
    const SInt32 tiles = file->GetAlphaTileCount();
    for (SInt32 t = 0; t < tiles && t < 4; ++t) std::unique_ptr<CTile> tile(file->GetAlphaTile(t));
  } catch (const CException&) {
  }
  for (SInt32 i = 0; i < file->GetLayerCount(); ++i) {
    file->SetCurrentLayer(i);
    const CLayerInfo* layer = file->GetCurrentLayer();
    for (SInt32 c = 0; c < layer->GetChannelCount(); ++c) {
      const channelInfo* ch = layer->GetChannel(c);
      if (SInt64(ch->GetWidth()) * ch->GetHeight() > kMaxPixels) continue;
      try {
        LHandleStream out(LStream::kBigEndian);
        file->GetCurrentLayerChannelData(out, ch->GetWidth(), ch->GetHeight(), ch->GetWidth(),
                                         ch->GetPhotoshopChannelID(), rate);
      } catch (const CException&) {
      }
    }
  }
  return 0;
}
