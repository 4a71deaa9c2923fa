#include "module/pageitems/MatteRatio.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/CException.h"
#include "pixels/CRasterPixelEngine.h"
#include "pixels/CTile.h"
#include "pixels/EngineAdapterSupport.h"

template <class Rule>
CTwoMattesPixelEngine<Rule>::CTwoMattesPixelEngine(CPixelEngine* first, CPixelEngine* second)
    : mFirst(first), mSecond(second) {
  if (mFirst == nullptr || mSecond == nullptr) throw CException(std::string(Rule::kName) + " needs two mattes", -50);
  TakeOverDescription(*this, *mFirst);
}

template <class Rule>
CTwoMattesPixelEngine<Rule>::~CTwoMattesPixelEngine() = default;

template <class Rule>
void CTwoMattesPixelEngine<Rule>::SetTileContent(CTile&) {
  throw CException(std::string(Rule::kName) + "::SetTileContent unimplemented", 0);
}

namespace {

// The larger of two coverages.
struct CoverageMaximum {
  static UInt32 Combine(UInt32 first, UInt32 second) { return first > second ? first : second; }
};

// Both mattes read over the tile as it is laid, each pixel of the tile
// `Rule::Combine` of their two coverages, in the tile's sense of white.
template <class Rule>
void CombineOverTile(const CPixelEngine* a, const CPixelEngine* b, CTile* tile) {
  CTile first(tile->info(), nullptr), second(tile->info(), nullptr);
  CPixelEngine::GetTile(a, &first);
  CPixelEngine::GetTile(b, &second);
  if (first.buffer() == nullptr || second.buffer() == nullptr) return;
  // Samples are coverage where white is zero, their complement otherwise.
  const bool wiz = tile->whiteIsZero();
  const auto coverage = [wiz](unsigned char v) { return UInt32(wiz ? v : 255 - v); };
  const SInt32 w = tile->width(), h = tile->height();
  // The strides, held here (the samples written could otherwise be any of
  // them to the compiler).
  const SInt64 col = tile->colBytes(), firstRow = first.rowBytes(), secondRow = second.rowBytes(),
               outRow = tile->rowBytes();
  for (SInt32 y = 0; y < h; ++y) {
    const unsigned char* p = first.buffer() + SInt64(y) * firstRow;
    const unsigned char* q = second.buffer() + SInt64(y) * secondRow;
    unsigned char* out = tile->buffer() + SInt64(y) * outRow;
    if (wiz && col == 1) {
      // Samples are the coverage, one a byte.
      for (SInt32 x = 0; x < w; ++x) out[x] = static_cast<unsigned char>(Rule::Combine(p[x], q[x]));
      continue;
    }
    for (SInt32 x = 0; x < w; ++x) {
      const SInt64 at = SInt64(x) * col;
      const UInt32 v = Rule::Combine(coverage(p[at]), coverage(q[at]));
      out[at] = static_cast<unsigned char>(wiz ? v : 255 - v);
    }
  }
}

}  // namespace

template <class Rule>
void CTwoMattesPixelEngine<Rule>::GetTile(CTile* tile) const {
  if (tile == nullptr || tile->buffer() == nullptr) return;
  CombineOverTile<Rule>(mFirst.get(), mSecond.get(), tile);
}

template class CTwoMattesPixelEngine<CoverageRatio>;
template class CTwoMattesPixelEngine<CoverageMinimum>;

CMatteCoveragePixelEngine::CMatteCoveragePixelEngine(CPixelEngine* first, CPixelEngine* second, bool smaller)
    : mFirst(first), mSecond(second), mSmaller(smaller) {
  if (mFirst == nullptr || mSecond == nullptr) throw CException("CMatteCoveragePixelEngine needs two mattes", -50);
  TakeOverDescription(*this, *mFirst);
  const CRect a = mFirst->bounds(), b = mSecond->bounds();
  if (a != b) {
    // Over both: rows of the first's column bytes, as the first is laid.
    SPixelInfo s = info();
    s.bounds = CRect(std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
                     std::max(a.right, b.right));
    const SPixelInfo laid = pixadapt::TileInfoOver(*mFirst, s.bounds);
    s.rowBytes = laid.rowBytes;
    s.planeBytes = laid.planeBytes;
    s.colBytes = laid.colBytes;
    CPixelInfo::Initialize(s);
    CMatrix matrix;
    matrix.Scale(bounds().Width(), bounds().Height());
    SetMatrix(matrix);
    CalcBounds();
  }
}

CMatteCoveragePixelEngine::~CMatteCoveragePixelEngine() = default;

void CMatteCoveragePixelEngine::SetTileContent(CTile&) {
  throw CException("CMatteCoveragePixelEngine::SetTileContent unimplemented", 0);
}

void CMatteCoveragePixelEngine::GetTile(CTile* tile) const {
  if (tile == nullptr || tile->buffer() == nullptr) return;
  const bool wiz = tile->whiteIsZero();
  const unsigned char none = wiz ? 0 : 255;
  const CRect tb = tile->bounds();
  const SInt32 w = tile->width(), h = tile->height();
  // Samples are coverage where white is zero, their complement otherwise:
  // the larger coverage is the larger sample, or the smaller complement.
  const bool larger = mSmaller ? !wiz : wiz;
  CRect inFirst, inSecond;
  if (tb.Intersects(mFirst->bounds(), inFirst) && inFirst == tb && tb.Intersects(mSecond->bounds(), inSecond) &&
      inSecond == tb) {
    // Both mattes have every pixel of the tile: read as the tile is laid.
    if (mSmaller)
      CombineOverTile<CoverageMinimum>(mFirst.get(), mSecond.get(), tile);
    else
      CombineOverTile<CoverageMaximum>(mFirst.get(), mSecond.get(), tile);
    return;
  }
  // Each matte's coverage over the tile's pixels (none where it has no
  // pixels), one sample a pixel.
  const auto coverageOf = [&](const CPixelEngine* source) {
    std::vector<unsigned char> samples(size_t(std::max<SInt32>(w, 0)) * size_t(std::max<SInt32>(h, 0)), none);
    CRect overlap;
    if (!tb.Intersects(source->bounds(), overlap) || overlap.IsEmpty()) return samples;
    CTile part(pixadapt::TileInfoOver(*tile, overlap), nullptr);
    CPixelEngine::GetTile(source, &part);
    if (part.buffer() == nullptr) return samples;
    const SInt32 dx = tolong(overlap.left - tb.left), dy = tolong(overlap.top - tb.top);
    const SInt32 pw = std::min(part.width(), w - dx), ph = std::min(part.height(), h - dy);
    for (SInt32 y = 0; y < ph; ++y) {
      const unsigned char* p = part.buffer() + SInt64(y) * part.rowBytes();
      unsigned char* out = samples.data() + size_t(y + dy) * size_t(w) + size_t(dx);
      for (SInt32 x = 0; x < pw; ++x) out[x] = p[SInt64(x) * part.colBytes()];
    }
    return samples;
  };
  const std::vector<unsigned char> first = coverageOf(mFirst.get()), second = coverageOf(mSecond.get());
  for (SInt32 y = 0; y < h; ++y) {
    const unsigned char* p = first.data() + size_t(y) * size_t(w);
    const unsigned char* q = second.data() + size_t(y) * size_t(w);
    unsigned char* out = tile->buffer() + SInt64(y) * tile->rowBytes();
    for (SInt32 x = 0; x < w; ++x)
      out[SInt64(x) * tile->colBytes()] = larger ? std::max(p[x], q[x]) : std::min(p[x], q[x]);
  }
}

CSharedMattePixelEngine::CSharedMattePixelEngine(std::shared_ptr<const CPixelEngine> matte) : mMatte(std::move(matte)) {
  if (mMatte == nullptr) throw CException("CSharedMattePixelEngine needs a matte", -50);
  TakeOverDescription(*this, *mMatte);
  // Read in the tiles the matte is read in, as a matte of its own would be.
  SetMaximumTileWidth(mMatte->GetMaximumTileWidth());
  SetMaximumTileHeight(mMatte->GetMaximumTileHeight());
}

CSharedMattePixelEngine::~CSharedMattePixelEngine() = default;

void CSharedMattePixelEngine::SetTileContent(CTile&) {
  throw CException("CSharedMattePixelEngine::SetTileContent unimplemented", 0);
}

void CSharedMattePixelEngine::GetTile(CTile* tile) const {
  if (tile == nullptr || tile->buffer() == nullptr) return;
  const CRect mine = bounds(), theirs = mMatte->bounds();
  const double dx = theirs.left - mine.left, dy = theirs.top - mine.top;
  if (dx == 0 && dy == 0) {
    CPixelEngine::GetTile(mMatte.get(), tile);
    return;
  }
  // The same pixels as the matte's, moved: the tile's bounds moved back
  // over the matte's, its samples written in place.
  SPixelInfo moved = tile->info();
  moved.bounds.Offset(dx, dy);
  CTile there(moved, tile->buffer());
  CPixelEngine::GetTile(mMatte.get(), &there);
}
