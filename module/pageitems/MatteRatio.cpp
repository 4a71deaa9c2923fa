#include "module/pageitems/MatteRatio.h"

#include <string>

#include "foundation/CException.h"
#include "pixels/CRasterPixelEngine.h"
#include "pixels/CTile.h"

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

template <class Rule>
void CTwoMattesPixelEngine<Rule>::GetTile(CTile* tile) const {
  if (tile == nullptr || tile->buffer() == nullptr) return;
  CTile first(tile->info(), nullptr), second(tile->info(), nullptr);
  CPixelEngine::GetTile(mFirst.get(), &first);
  CPixelEngine::GetTile(mSecond.get(), &second);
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
    for (SInt32 x = 0; x < w; ++x) {
      const SInt64 at = SInt64(x) * col;
      const UInt32 v = Rule::Combine(coverage(p[at]), coverage(q[at]));
      out[at] = static_cast<unsigned char>(wiz ? v : 255 - v);
    }
  }
}

template class CTwoMattesPixelEngine<CoverageRatio>;
template class CTwoMattesPixelEngine<CoverageMinimum>;
