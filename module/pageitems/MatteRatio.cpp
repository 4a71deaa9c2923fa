#include "module/pageitems/MatteRatio.h"

#include <algorithm>

#include "foundation/CException.h"
#include "pixels/CRasterPixelEngine.h"
#include "pixels/CTile.h"

CMatteRatioPixelEngine::CMatteRatioPixelEngine(CPixelEngine* part, CPixelEngine* whole) : mPart(part), mWhole(whole) {
  if (mPart == nullptr || mWhole == nullptr) throw CException("CMatteRatioPixelEngine needs two mattes", -50);
  TakeOverDescription(*this, *mPart);
}

CMatteRatioPixelEngine::~CMatteRatioPixelEngine() = default;

void CMatteRatioPixelEngine::SetTileContent(CTile&) {
  throw CException("CMatteRatioPixelEngine::SetTileContent unimplemented", 0);
}

void CMatteRatioPixelEngine::GetTile(CTile* tile) const {
  if (tile == nullptr || tile->buffer() == nullptr) return;
  CTile part(tile->info(), nullptr), whole(tile->info(), nullptr);
  CPixelEngine::GetTile(mPart.get(), &part);
  CPixelEngine::GetTile(mWhole.get(), &whole);
  if (part.buffer() == nullptr || whole.buffer() == nullptr) return;
  // Samples are coverage where white is zero, their complement otherwise.
  const bool wiz = tile->whiteIsZero();
  const auto coverage = [wiz](unsigned char v) { return UInt32(wiz ? v : 255 - v); };
  const SInt32 w = tile->width(), h = tile->height();
  // The strides, held here (the samples written could otherwise be any of
  // them to the compiler).
  const SInt64 col = tile->colBytes(), partRow = part.rowBytes(), wholeRow = whole.rowBytes(),
               outRow = tile->rowBytes();
  for (SInt32 y = 0; y < h; ++y) {
    const unsigned char* p = part.buffer() + SInt64(y) * partRow;
    const unsigned char* q = whole.buffer() + SInt64(y) * wholeRow;
    unsigned char* out = tile->buffer() + SInt64(y) * outRow;
    for (SInt32 x = 0; x < w; ++x) {
      const SInt64 at = SInt64(x) * col;
      const UInt32 a = coverage(p[at]), b = coverage(q[at]);
      // Nothing of the part, or all the whole: no division.
      const UInt32 share = a == 0 || b == 0 ? 0 : a >= b ? 255 : (a * 255 + b / 2) / b;
      out[at] = static_cast<unsigned char>(wiz ? share : 255 - share);
    }
  }
}

CMatteMinimumPixelEngine::CMatteMinimumPixelEngine(CPixelEngine* first, CPixelEngine* second)
    : mFirst(first), mSecond(second) {
  if (mFirst == nullptr || mSecond == nullptr) throw CException("CMatteMinimumPixelEngine needs two mattes", -50);
  TakeOverDescription(*this, *mFirst);
}

CMatteMinimumPixelEngine::~CMatteMinimumPixelEngine() = default;

void CMatteMinimumPixelEngine::SetTileContent(CTile&) {
  throw CException("CMatteMinimumPixelEngine::SetTileContent unimplemented", 0);
}

void CMatteMinimumPixelEngine::GetTile(CTile* tile) const {
  if (tile == nullptr || tile->buffer() == nullptr) return;
  CTile first(tile->info(), nullptr), second(tile->info(), nullptr);
  CPixelEngine::GetTile(mFirst.get(), &first);
  CPixelEngine::GetTile(mSecond.get(), &second);
  if (first.buffer() == nullptr || second.buffer() == nullptr) return;
  // Samples are coverage where white is zero, their complement otherwise:
  // the smaller coverage is the smaller sample, or the larger complement.
  const bool wiz = tile->whiteIsZero();
  const SInt32 w = tile->width(), h = tile->height();
  for (SInt32 y = 0; y < h; ++y) {
    const unsigned char* p = first.buffer() + SInt64(y) * first.rowBytes();
    const unsigned char* q = second.buffer() + SInt64(y) * second.rowBytes();
    unsigned char* out = tile->buffer() + SInt64(y) * tile->rowBytes();
    for (SInt32 x = 0; x < w; ++x) {
      const SInt64 at = SInt64(x) * tile->colBytes();
      out[at] = wiz ? std::min(p[at], q[at]) : std::max(p[at], q[at]);
    }
  }
}
