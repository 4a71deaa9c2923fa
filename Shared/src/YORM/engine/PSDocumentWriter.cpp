// The engine as a Photoshop document file: header, colour mode data, image
// resources, the layer and mask section, and the composite image data in
// PackBits rows.
#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/CLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/CFileSpec.h"
#include "foundation/LFileStream.h"
#include "foundation/Utilities.h"
#include "pixels/CTile.h"
#include "pixels/DuotoneInfo.h"
#include "pixels/Ink.h"
#include "pixels/PixelPackBits.h"

namespace {

constexpr UInt32 k8BPS = 0x38425053;  // '8BPS'
constexpr UInt32 k8BIM = 0x3842494D;  // '8BIM'
constexpr SInt32 kMoveChunk = 524288;
// Bytes of composite a band holds at most (at least one row is taken).
constexpr SInt64 kBandBytes = 1 << 20;
// Widest piece of the composite asked for at once (the compositor counts
// columns in 16 bits).
constexpr SInt32 kPieceWidth = 4096;

SInt16 DocumentMode(PixelMode mode) {
  switch (mode) {
    case kImageModeGray16: return 1;
    case kImageModeRGB48: return 3;
    default: return SInt16(SInt32(mode) - 1);
  }
}

// The multitone colour-mode block in the order a document reader takes it:
// version, ink count, four inks, four 64-byte names, four 28-byte curves,
// dot gain, eleven overprint inks (524 bytes).
void WriteDuotoneBlock(LStream& out, const DuotoneInfo& d) {
  out << d.GetVersion() << d.GetInkCount();
  for (SInt32 i = 0; i < DuotoneInfo::kMaxInks; ++i) d.GetInk(i).write(out);
  for (SInt32 i = 0; i < DuotoneInfo::kMaxInks; ++i) {
    unsigned char name[DuotoneInfo::kNameBytes] = {};
    const std::string n = d.GetInkName(i);
    const size_t len = std::min<size_t>(n.size(), DuotoneInfo::kNameBytes - 1);
    name[0] = static_cast<unsigned char>(len);
    std::memcpy(name + 1, n.data(), len);
    out.WriteData(name, DuotoneInfo::kNameBytes);
  }
  for (SInt32 i = 0; i < DuotoneInfo::kMaxInks; ++i) out.WriteData(d.GetInkCurve(i), DuotoneInfo::kCurveBytes);
  out << d.GetDotGain();
  for (SInt32 i = 0; i < DuotoneInfo::kOverprints; ++i) d.GetOverprint(i).write(out);
}

void PutCount(std::vector<unsigned char>& table, size_t index, SInt32 n) {
  table[2 * index] = static_cast<unsigned char>(n >> 8);
  table[2 * index + 1] = static_cast<unsigned char>(n & 0xFF);
}

}  // namespace

void CPrivateImageEngine::ExportPhotoshopDocument(const CFileSpec& file, bool flag, UInt32 resourceFlags) const {
  CFileSpec spec(file);
  const bool existed = spec.Exists();
  const bool matte = BackgroundLayerHasMatte();
  LFileStream out(spec, LStream::kBigEndian);
  if (existed) {
    out.Open(1);
  } else {
    out.Create();
    spec.SetFileType(k8BPS);
    spec.SetFileCreator(k8BIM);
  }
  out.SetLength(0);
  // A multitone document needs its inks: refused before anything is
  // written, so that the file stays empty.
  if (mode() == kImageModeMultitone && !mDuotoneInfo)
    throw CLoggingException("ExportPhotoshopDocument", "A duotone image must have a ptr to a duotone obj!");

  const SInt32 W = width(), H = height();
  const SInt32 primaries = primaryChannelCount();
  const SInt32 planes = hiPlane() - loPlane() + 1;
  const SInt32 alphas = std::max<SInt32>(CountAlphaChannels(), 0);
  const SInt32 layers = GetLayerCount();
  const CLayer* single = layers == 1 ? mLayers.front() : nullptr;
  // The one-layer form copies the layer's channels, which must then be the
  // image's size; a layer that is not (or is no image layer) is written
  // through the composite instead.
  bool layerForm = false;
  // Channels are copied as stored, so only 8-bit samples take this form.
  if (single && single->IsImageLayer() && single->Channels() >= primaries && depth() == 8) {
    const CRect b = single->Bounds();
    layerForm = tolong(b.top) == 0 && tolong(b.left) == 0 && tolong(b.Width()) == W && tolong(b.Height()) == H;
  }
  // Colour planes, the merged transparency (the bottom layer's matte), then
  // the alpha channels; the header counts every channel written.
  const SInt32 colourPlanes = layerForm ? primaries : std::min(primaries, planes);
  const SInt32 extraPlanes = layerForm ? alphas : planes - colourPlanes;
  const SInt32 channels = colourPlanes + (matte ? 1 : 0) + extraPlanes;
  if (channels < 1 || channels > 56)
    throw CLoggingException("ExportPhotoshopDocument", "%d channels cannot be written", int(channels));
  if (W < 1 || H < 1) throw CLoggingException("ExportPhotoshopDocument", "empty image of %d x %d", int(W), int(H));

  // Header.
  out << k8BPS << SInt16(1) << UInt16(0) << UInt32(0) << SInt16(channels) << SInt32(H) << SInt32(W)
      << SInt16(depth()) << DocumentMode(mode());

  // Colour mode data.
  if (mode() == kImageModeIndexedColor) {
    SPaletteInfo palette;
    GetColorPalette(palette);
    out << SInt32(768);
    for (int c = 0; c < 3; ++c) out.WriteData(palette.mColorTable[c], 256);
  } else if (mode() == kImageModeMultitone) {
    out << SInt32(DuotoneInfo::kPhotoshopBlockSize);
    WriteDuotoneBlock(out, *mDuotoneInfo);
  } else {
    out << SInt32(0);
  }

  FlattenResources(&out, matte, resourceFlags, 1);

  // Layer and mask section.
  if (layers > 1) {
    const SInt32 sectionStart = out.GetMarker();
    out << SInt32(0) << SInt32(0);
    if (layers > 32767) throw CLoggingException("ExportPhotoshopDocument", "%d layers", int(layers));
    out << SInt16(matte ? -layers : layers);
    SInt32 layerInfo = ExportLayersToPhotoShop(out, 1, flag) + 2;
    if (layerInfo & 1) {
      out << UInt8(0);
      ++layerInfo;
    }
    if (alphas > 0) {
      out << SInt32(14) << SInt16(0) << UInt16(0xFFFF) << UInt16(0) << UInt16(0) << UInt16(0) << SInt16(100)
          << UInt8(0) << UInt8(0);
    } else {
      out << SInt32(0);
    }
    const SInt32 end = out.GetMarker();
    out.SetMarker(sectionStart, LStream::kFromStart);
    out << SInt32(end - (sectionStart + 4)) << layerInfo;
    out.SetMarker(end, LStream::kFromStart);
  } else {
    out << SInt32(0);
  }

  // Image data.
  const SInt64 rowBytes64 = (SInt64(W) * depth() + 7) / 8;
  if (rowBytes64 > 0x7FFFFFF) throw CLoggingException("ExportPhotoshopDocument", "rows of %" PRId64 " bytes", rowBytes64);
  const SInt32 rowBytes = SInt32(rowBytes64);
  out << SInt16(1);
  const SInt32 tableAt = out.GetMarker();
  std::vector<unsigned char> table(size_t(channels) * size_t(H) * 2, 0);
  if (SInt64(tableAt) + SInt64(table.size()) > INT32_MAX)
    throw CLoggingException("ExportPhotoshopDocument", "row count table of %zu bytes", table.size());
  out.WriteData(table.data(), SInt32(table.size()));

  if (layerForm) {
    // The layer's colour channels, its matte, then the engine's alpha
    // channels, each compressed by the channel store.
    std::vector<SInt32> keys;
    for (SInt32 c = 0; c < primaries; ++c) keys.push_back((*single)[c]);
    if (matte) keys.push_back(single->GetMatteChannel());
    for (SInt32 j = 0; j < alphas; ++j) keys.push_back(GetAlphaChannelKey(j));
    ScratchObj& store = const_cast<CPrivateImageEngine&>(*this);
    try {
      for (size_t c = 0; c < keys.size(); ++c) {
        if (store.GetChannelHeight(keys[c]) != H || store.GetChannelWidth(keys[c]) != W)
          throw CLoggingException("ExportPhotoshopDocument", "channel %d is not of the image's size", int(c));
        const SInt32 err = store.CompressChannel(keys[c], reinterpret_cast<SInt16*>(&table[c * size_t(H) * 2]), out);
        if (err != kIENoError)
          throw CLoggingException("ExportPhotoshopDocument", "channel %d not written (%d)", int(c), int(err));
      }
      const SInt32 end = out.GetMarker();
      out.SetMarker(tableAt, LStream::kFromStart);
      out.WriteData(table.data(), SInt32(table.size()));
      out.SetLength(end);
      out.Close();
    } catch (...) {
      // As with the composite: no partial document is left behind.
      try {
        out.Delete();
      } catch (...) {
      }
      throw;
    }
    return;
  }

  // The composite, rendered in full-width bands of the engine's own output
  // (so the engine's tiling settings are left alone): every channel gets
  // room for its worst case right after the table, its packed rows go
  // straight there, and the channels are then moved together.
  const SInt64 room = SInt64(H) * (rowBytes + (rowBytes + 126) / 127 + 128);
  const SInt32 dataAt = out.GetMarker();
  if (SInt64(dataAt) + room * channels > INT32_MAX)
    throw CLoggingException("ExportPhotoshopDocument", "image data of up to %" PRId64 " bytes is too large for a document",
                            SInt64(room * channels));
  try {
    out.SetLength(SInt32(dataAt + room * channels));
    std::vector<SInt64> used(size_t(channels), 0);
    std::vector<unsigned char> packed(size_t(pixels::PackBitsBound(rowBytes)) + 1);
    std::vector<unsigned char> swapped(static_cast<size_t>(rowBytes));
    const SInt32 bandRows = SInt32(std::clamp<SInt64>(kBandBytes / (SInt64(rowBytes) * std::max(planes, 1)), 1, H));
    const CRect own = bounds();
    CalcBounds();
    std::vector<unsigned char> band(size_t(SInt64(planes) * bandRows * rowBytes));
    std::vector<unsigned char> opacity(size_t(SInt64(bandRows) * W));
    for (SInt32 top = 0; top < H; top += bandRows) {
      const SInt32 rows = std::min(bandRows, H - top);
      // The band is put together from pieces no wider than the compositor
      // takes at once: its planes and its opacity, full width.
      std::fill(band.begin(), band.end(), 0);
      std::fill(opacity.begin(), opacity.end(), 255);
      for (SInt32 x0 = 0; x0 < W; x0 += kPieceWidth) {
        const SInt32 cols = std::min(kPieceWidth, W - x0);
        const SInt32 pieceRowBytes = SInt32((SInt64(cols) * depth() + 7) / 8);
        SPixelInfo s = info();
        s.bounds = CRect(own.top + top, own.left + x0, own.top + top + rows, own.left + x0 + cols);
        s.rowBytes = calcRowBytes(pieceRowBytes);
        s.planeBytes = s.rowBytes * rows;
        s.whiteIsZero = false;
        CTile tile(s, nullptr);
        if (tile.format() != CPixelInfo::kPlanar && tile.planes() > 1)
          throw CLoggingException("ExportPhotoshopDocument", "the composite is not planar");
        CPixelEngine::GetTile(this, &tile);
        const SInt64 at = SInt64(x0) * depth() / 8;
        for (SInt32 p = 0; p < planes && p < tile.planes(); ++p)
          for (SInt32 r = 0; r < rows; ++r)
            std::memcpy(&band[size_t((SInt64(p) * rows + r) * rowBytes + at)],
                        tile.buffer() + SInt64(p) * tile.planeBytes() + SInt64(r) * tile.rowBytes(), size_t(pieceRowBytes));
        if (const unsigned char* map = tile.opacityMap())
          for (SInt32 r = 0; r < rows; ++r)
            std::memcpy(&opacity[size_t(SInt64(r) * W + x0)], map + SInt64(r) * tile.getOpacityMapRowbytes(), size_t(cols));
      }
      for (SInt32 c = 0; c < channels; ++c) {
        // Channel c of the document: a colour plane, the opacity, or an
        // alpha plane.
        SInt32 plane = -1;
        if (c < colourPlanes) plane = c;
        else if (matte && c == colourPlanes) plane = -1;
        else plane = c - (matte ? 1 : 0);
        for (SInt32 r = 0; r < rows; ++r) {
          const unsigned char* row = nullptr;
          if (plane >= 0) {
            row = &band[size_t((SInt64(plane) * rows + r) * rowBytes)];
            if (depth() == 16 && std::endian::native == std::endian::little) {
              // Samples are kept in the host's order; documents are big-endian.
              for (SInt32 i = 0; i + 1 < rowBytes; i += 2) {
                swapped[size_t(i)] = row[i + 1];
                swapped[size_t(i) + 1] = row[i];
              }
              row = swapped.data();
            }
          } else if (depth() == 8) {
            row = &opacity[size_t(SInt64(r) * W)];
          } else {
            // The merged transparency at the image's depth: 16-bit samples
            // repeat the byte (v * 257); other depths show it opaque.
            const unsigned char* o = &opacity[size_t(SInt64(r) * W)];
            if (depth() == 16) {
              for (SInt32 x = 0; x < W; ++x) swapped[size_t(2 * x)] = swapped[size_t(2 * x + 1)] = o[x];
            } else {
              std::fill(swapped.begin(), swapped.end(), 255);
            }
            row = swapped.data();
          }
          const SInt32 n = pixels::packbits(row, packed.data(), rowBytes);
          if (n > 0xFFFF)
            throw CLoggingException("ExportPhotoshopDocument",
                                    "a packed row of %d bytes does not fit the row count table", int(n));
          out.SetMarker(SInt32(dataAt + room * c + used[size_t(c)]), LStream::kFromStart);
          out.WriteData(packed.data(), n);
          used[size_t(c)] += n;
          PutCount(table, size_t(c) * size_t(H) + size_t(top + r), n);
        }
      }
    }
    out.SetMarker(tableAt, LStream::kFromStart);
    out.WriteData(table.data(), SInt32(table.size()));
    // Move the channels together.
    std::vector<unsigned char> chunk(size_t(std::min<SInt64>(kMoveChunk, std::max<SInt64>(room, 1))));
    SInt64 to = dataAt;
    for (SInt32 c = 0; c < channels; ++c) {
      const SInt64 from = dataAt + room * c;
      for (SInt64 done = 0; done < used[size_t(c)];) {
        const SInt32 n = SInt32(std::min<SInt64>(SInt64(chunk.size()), used[size_t(c)] - done));
        if (from != to) {
          out.SetMarker(SInt32(from + done), LStream::kFromStart);
          out.ReadData(chunk.data(), n);
          out.SetMarker(SInt32(to + done), LStream::kFromStart);
          out.WriteData(chunk.data(), n);
        }
        done += n;
      }
      to += used[size_t(c)];
    }
    out.SetLength(SInt32(to));
    out.Close();
  } catch (...) {
    // A document without all its image data is no document: the partial
    // file goes, and the failure is passed on.
    try {
      out.Delete();
    } catch (...) {
    }
    throw;
  }
}
