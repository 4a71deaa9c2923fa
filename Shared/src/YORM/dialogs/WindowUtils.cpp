#include "dialogs/WindowUtils.h"

namespace {

SInt32 Width(const Rect& r) { return SInt32(r.right) - SInt32(r.left); }
SInt32 Height(const Rect& r) { return SInt32(r.bottom) - SInt32(r.top); }

}  // namespace

SInt16 RoundFixedProduct(int64_t product) {
  // An arithmetic shift of the sum, whose low 16 bits are kept.
  const int64_t rounded = (product + 0x8000) >> 16;
  return SInt16(uint16_t(uint64_t(rounded) & 0xFFFFu));
}

Rect* SlamRect(Rect* r) {
  r->right = SInt16(Width(*r));
  r->left = 0;
  r->bottom = SInt16(Height(*r));
  r->top = 0;
  return r;
}

void RotateRect(Rect& r, short degrees) {
  const int turn = degrees % 360;  // the remainder keeps the sign
  if (turn != 90 && turn != 270) return;
  const SInt32 width = Width(r);
  const SInt32 height = Height(r);
  r.bottom = SInt16(r.top + width);
  r.right = SInt16(r.left + height);
}

Rect* CenterRectInRect(Rect* r, const Rect* container, Fixed h, Fixed v) {
  const SInt32 width = Width(*r);
  const SInt32 height = Height(*r);
  SlamRect(r);
  const SInt32 left = container->left + RoundFixedProduct(int64_t(Width(*container) - width) * h);
  const SInt32 top = container->top + RoundFixedProduct(int64_t(Height(*container) - height) * v);
  r->left = SInt16(left);
  r->right = SInt16(left + width);
  r->top = SInt16(top);
  r->bottom = SInt16(top + height);
  return r;
}

Fixed FitRectInRect(Rect* r, const Rect* container, bool grow) {
  SlamRect(r);
  const SInt32 width = r->right;
  const SInt32 height = r->bottom;
  Fixed scale = fixed1;
  if (width > 0 && height > 0) {
    const Fixed across = FixRatio(SInt16(Width(*container)), SInt16(width));
    const Fixed down = FixRatio(SInt16(Height(*container)), SInt16(height));
    scale = across < down ? across : down;
  }
  if (scale < fixed1 || grow) {
    r->right = RoundFixedProduct(int64_t(width) * scale);
    r->bottom = RoundFixedProduct(int64_t(height) * scale);
  } else {
    scale = fixed1;
  }
  CenterRectInRect(r, container, 0x8000, 0x8000);
  return scale;
}

void ScaleRect(Rect* r, Fixed s) {
  const int64_t left = int64_t(r->left) * s;
  const int64_t top = int64_t(r->top) * s;
  const int64_t width = int64_t(Width(*r)) * s;
  const int64_t height = int64_t(Height(*r)) * s;
  r->left = RoundFixedProduct(left);
  r->top = RoundFixedProduct(top);
  r->right = RoundFixedProduct(left + width);
  r->bottom = RoundFixedProduct(top + height);
}

void GetRectSize(const Rect* r, Point* size) {
  size->v = SInt16(Height(*r));
  size->h = SInt16(Width(*r));
}

SInt32 RectArea(const Rect& r) {
  // Products beyond 32 bits wrap, as 32-bit arithmetic does.
  return SInt32(uint32_t(Width(r)) * uint32_t(Height(r)));
}
