// The slider bar and its sliders.
#include "dialogs/CSliderBar.h"

#include <algorithm>
#include <cstdlib>

#include "dialogs/CDialogRef.h"
#include "dialogs/WindowUtils.h"
#include "foundation/CException.h"
#include "toolbox/Appearance.h"
#include "toolbox/MacWindows.h"

namespace {

// The parameter-error code of the bar's and the sliders' exceptions.
constexpr SInt32 kParamErr = -50;

// Appearance 1.1: from this version on the sliders take the theme's arrow
// colour.
constexpr SInt32 kAppearanceThemePens = 0x010F;

// Cuts toward zero, so both 0.9 and -0.9 give 0.
SInt32 Truncate(double v) { return static_cast<SInt32>(v); }

// The window's minimum depth for theme pens; 32 without a window.
SInt16 ItemDepth(const CDialogItemRef& item) {
  OpaqueWindowPtr* window = item.GetWindowRef();
  return window != nullptr ? GetMinWindowDepth(window) : 32;
}

// Counts a level of neighbours placing neighbours for the scope.
class CDepthGuard {
public:
  explicit CDepthGuard(SInt32& depth) : mDepth(depth) { ++mDepth; }
  // Runs on every way out of the scope, an exception among them, so the bar's count returns to its
  // earlier level.
  ~CDepthGuard() { --mDepth; }
  // A copy would count down a second time for a single count up.
  CDepthGuard(const CDepthGuard&) = delete;
  CDepthGuard& operator=(const CDepthGuard&) = delete;

private:
  SInt32& mDepth;
};

}  // namespace

// ---------------------------------------------------------------------------
// CSliderControl

CSliderControl::CSliderControl(CSliderBar* bar, SInt32 value, eControlShade shade)
    : mShade(shade), mSliderBar(bar) {
  // Tested before anything else because the range, and with it the first position, is read from
  // the bar.
  if (bar == nullptr)
    throw CException("CSliderControl::CSliderControl - Invalid parameter", kParamErr);
  bar->GetRange(mMinimum, mMaximum);
  mLowerLimit = mMinimum;
  mUpperLimit = mMaximum;
  SetPlaceValue(value);
}

CSliderControl::~CSliderControl() = default;

void CSliderControl::GetRange(SInt32& minimum, SInt32& maximum) const {
  minimum = mMinimum;
  maximum = mMaximum;
}

// Clamps the value to the limits and works out its pixel position, but draws nothing. The answer
// is the dirty flag, not whether this call moved the slider: it stays true until a Draw clears it.
// A new value that falls on the same pixel does not set the flag.
bool CSliderControl::SetPlaceValue(SInt32 value) {
  if (value < mLowerLimit)
    mValue = mLowerLimit;
  else
    mValue = std::min(value, mUpperLimit);
  const SInt32 position = ValueToPosition(mValue);
  if (position != mPosition) {
    mDirty = true;
    mPosition = position;
  }
  return mDirty;
}

bool CSliderControl::SetValue(SInt32 value) {
  // Kept because SetPlaceValue overwrites mPosition, while the old triangle still has to be
  // erased.
  const SInt32 oldPosition = mPosition;
  if (SetPlaceValue(value)) {
    CRect old;
    GetTriangleBounds(old, oldPosition);
    // Erasing the old triangle can cut into sliders that overlap it, so those are marked for
    // drawing. A slider that is not in the bar's list yet has index -1, and then no slider is left
    // out.
    mSliderBar->DirtyAssociatedControls(mSliderBar->GetSliderIndexOrNone(this), old);
    if (mSliderBar->IsVisible()) {
      CDialogItemDrawer drawer(mSliderBar);
      if (CDrawer* d = drawer) {
        // The old and new triangles may overlap, so the erase has to come before the drawing.
        Erase(*d, oldPosition);
        Draw(*d);
      }
    }
    mSliderBar->Invalidate(0);
    // Neighbours are placed again only when this slider really moved: a
    // slider that stays dirty (never drawn) must not set off its
    // neighbours over and over.
    if (mPosition != oldPosition) ReplaceNeighbours();
  }
  return mDirty;
}

CSliderControl* CSliderControl::NeighbourOrNull(bool next) {
  CSliderControl* s = next ? GetNextSlider() : GetPrevSlider();
  // The neighbour getters answer with the slider itself when there is no neighbour; here that
  // becomes null.
  return s == this ? nullptr : s;
}

void CSliderControl::ReplaceNeighbours() {
  // Two sliders held by each other place each other in turn; the positions
  // settle, but the chain is bounded all the same.
  if (mSliderBar->mReplaceDepth > 2 * mSliderBar->GetSliderCount() + 2) return;
  CDepthGuard depth(mSliderBar->mReplaceDepth);
  if (CSliderControl* prev = NeighbourOrNull(false); prev != nullptr && prev->mConstrained)
    prev->SetValue(prev->GetValue());
  if (CSliderControl* next = NeighbourOrNull(true); next != nullptr && next->mConstrained)
    next->SetValue(next->GetValue());
}

// The limit cannot go below the range's minimum, and a value under it is raised: with a limit of
// 20, a value of 10 becomes 20. Nothing is drawn; a slider that moved is only marked dirty.
void CSliderControl::SetLowerLimit(SInt32 limit) {
  mLowerLimit = std::max(limit, mMinimum);
  if (mValue < mLowerLimit) mValue = mLowerLimit;
  SetPlaceValue(mValue);
}

void CSliderControl::SetUpperLimit(SInt32 limit) {
  mUpperLimit = std::min(limit, mMaximum);
  if (mValue > mUpperLimit) mValue = mUpperLimit;
  SetPlaceValue(mValue);
}

// Both limits go back to the ends of the new range, so narrower limits must be set again
// afterwards. A reversed range is refused before any field changes, which std::clamp needs as
// well.
void CSliderControl::SetRange(SInt32 minimum, SInt32 maximum) {
  if (maximum < minimum)
    throw CException("CSliderControl::SetRange - Going from greater to less is not supported.",
                     kParamErr);
  mMinimum = minimum;
  mMaximum = maximum;
  mValue = std::clamp(mValue, minimum, maximum);
  mLowerLimit = minimum;
  mUpperLimit = maximum;
  SetPlaceValue(mValue);
}

// Moves the slider by pixel and derives the value from it. A position of -1 hides the slider; its
// value is kept. Apart from that erase, this slider is not drawn here, so the caller has to do it.
void CSliderControl::SetPosition(SInt32 position) {
  if (position == mPosition) return;
  if (position == -1) {
    if (mSliderBar->IsVisible()) {
      CDialogItemDrawer drawer(mSliderBar);
      // Erase works from mPosition and does nothing at -1, so it must run before the position is
      // cleared.
      if (CDrawer* d = drawer) Erase(*d);
    }
    mDirty = true;
    mPosition = -1;
    mSliderBar->Invalidate(0);
    return;
  }
  const SInt32 lower = GetLowerPosition();
  const SInt32 upper = GetUpperPosition();
  if (position < lower)
    position = lower;
  else if (position > upper)
    position = upper;
  // Tested again because clamping may have brought the request back to where the slider already
  // stands.
  if (position == mPosition) return;
  mDirty = true;
  mValue = PositionToValue(position);
  mPosition = position;
  ReplaceNeighbours();
}

SInt32 CSliderControl::GetLowerPosition() const { return ValueToPosition(mLowerLimit); }
SInt32 CSliderControl::GetUpperPosition() const { return ValueToPosition(mUpperLimit); }

void CSliderControl::GetFirstAndLastPositions(SInt32& first, SInt32& last) const {
  // The usable pixels run from 0 to the area's width less one. A bar 200 wide has an area of 190,
  // so the last position is 189.
  CRect area;
  mSliderBar->GetSliderBarBounds(area);
  const SInt32 areaLast = Truncate(area.Width() - 1);
  first = 0;
  last = areaLast;
  if (!mConstrained) return;
  // A neighbour that is the slider itself, or hidden, is no neighbour.
  const CSliderControl* prev = GetPrevSlider();
  // For a constrained slider the whole value range is stretched between its neighbours, so its
  // minimum lies on the previous slider and its maximum on the next one.
  if (prev != this && prev->GetPosition() >= 0) first = prev->GetPosition();
  const CSliderControl* next = GetNextSlider();
  if (next != this && next->GetPosition() >= 0) last = next->GetPosition();
}

SInt32 CSliderControl::ValueToPosition(SInt32 value) const {
  SInt32 first = 0, last = 0;
  GetFirstAndLastPositions(first, last);
  // The ends are returned directly, so the extreme values lie exactly on the first and last pixel
  // whatever the rounding.
  if (value <= mMinimum) return first;
  if (value >= mMaximum) return last;
  // Counts of steps: the range holds maximum - minimum + 1 values, the
  // positions last - first + 1; halves round up.
  const double steps = double(last) - first + 1;
  const double values = double(mMaximum) - mMinimum + 1;
  // For values 0 to 100 on positions 0 to 189, value 50 gives 190 * 50 / 101 + 0.5 = 94.56, which
  // is position 94. Working in double keeps the product from overflowing 32 bits.
  return first + Truncate(steps * (double(value) - mMinimum) / values + 0.5);
}

SInt32 CSliderControl::PositionToValue(SInt32 position) const {
  SInt32 first = 0, last = 0;
  GetFirstAndLastPositions(first, last);
  SInt32 value;
  if (position <= first) {
    value = mMinimum;
  } else if (position >= last) {
    value = mMaximum;
  } else {
    const double steps = double(last) - first + 1;
    const double values = double(mMaximum) - mMinimum + 1;
    // The inverse of ValueToPosition: position 94 of 0 to 189 gives 101 * 94 / 190 + 0.5 = 50.47,
    // which is value 50.
    value = mMinimum + Truncate(values * (double(position) - first) / steps + 0.5);
  }
  // The limits may be narrower than the range, so they are applied after the conversion, to the
  // end values as well.
  if (value < mLowerLimit) return mLowerLimit;
  return std::min(value, mUpperLimit);
}

void CSliderControl::SetShade(eControlShade shade) {
  if (mSliderBar->IsVisible()) {
    CDialogItemDrawer drawer(mSliderBar);
    // The old shape is wiped now; the new one appears when the invalidated bar is drawn.
    if (CDrawer* d = drawer) Erase(*d);
  }
  mDirty = true;
  mShade = shade;
  mSliderBar->Invalidate(0);
}

void CSliderControl::GetTriangleBounds(CRect& r) const { GetTriangleBounds(r, mPosition); }

void CSliderControl::GetTriangleBounds(CRect& r, SInt32 position) const {
  CRect area;
  mSliderBar->GetSliderBarBounds(area);
  // The triangle is 11 pixels wide with its middle on the position. With the area's left at 5,
  // position 94 covers pixels 94 to 104, and the middle one is 99.
  r.left = area.left + position - 5;
  r.right = r.left + 11;
  r.top = area.top + 2;
  r.bottom = r.top + 6;
}

CSliderControl* CSliderControl::GetPrevSlider() {
  if (mConstrained && mPrevSlider != nullptr) return mPrevSlider;
  // Both overloads share the const search; the const can be cast off because the bar's list holds
  // pointers to non-const sliders.
  return const_cast<CSliderControl*>(GetAdjacentSlider(false));
}

CSliderControl* CSliderControl::GetNextSlider() {
  if (mConstrained && mNextSlider != nullptr) return mNextSlider;
  return const_cast<CSliderControl*>(GetAdjacentSlider(true));
}

const CSliderControl* CSliderControl::GetPrevSlider() const {
  if (mConstrained && mPrevSlider != nullptr) return mPrevSlider;
  return GetAdjacentSlider(false);
}

const CSliderControl* CSliderControl::GetNextSlider() const {
  if (mConstrained && mNextSlider != nullptr) return mNextSlider;
  return GetAdjacentSlider(true);
}

// Finds the nearest visible slider on one side by pixel position, or answers with this slider if
// there is none. Sliders on the same pixel are not neighbours, since the comparison is strict.
const CSliderControl* CSliderControl::GetAdjacentSlider(bool next) const {
  CRect area;
  mSliderBar->GetSliderBarBounds(area);
  SInt32 bound = next ? Truncate(area.Width() - 1) : 0;
  const CSliderControl* answer = this;
  for (const CSliderControl* s : mSliderBar->mSliders) {
    if (s == this || s->GetPosition() == -1) continue;
    if (next) {
      // The bound closes in with each match. From position 10 with others at 50 and 80, the bound
      // drops to 50, and 80 no longer qualifies.
      if (*this < *s && s->GetPosition() <= bound) {
        answer = s;
        bound = s->GetPosition();
      }
    } else if (*s < *this && s->GetPosition() >= bound) {
      answer = s;
      bound = s->GetPosition();
    }
  }
  return answer;
}

void CSliderControl::ConstrainToSurroundingSliders(SInt32 prevIndex, SInt32 nextIndex,
                                                   bool constrain) {
  const SInt32 count = mSliderBar->GetSliderCount();
  // Both indexes must be valid, otherwise the slider is released from any constraint. The slider's
  // own index is allowed and means that there is no neighbour on that side. The position is not
  // worked out again here.
  if (constrain && prevIndex >= 0 && prevIndex < count && nextIndex >= 0 && nextIndex < count) {
    mConstrained = true;
    mPrevSlider = mSliderBar->mSliders[size_t(prevIndex)];
    mNextSlider = mSliderBar->mSliders[size_t(nextIndex)];
  } else {
    mConstrained = false;
    mPrevSlider = nullptr;
    mNextSlider = nullptr;
  }
}

// The slider stays constrained, but with the pointer null the getters fall back to the nearest
// slider by position.
void CSliderControl::ForgetNeighbour(const CSliderControl* slider) {
  if (mPrevSlider == slider) mPrevSlider = nullptr;
  if (mNextSlider == slider) mNextSlider = nullptr;
}

bool CSliderControl::operator<(const CSliderControl& other) const {
  // The order is by pixel position, not by value, because constrained sliders may show equal
  // values in different places.
  return mPosition < other.GetPosition();
}

void CSliderControl::Draw(CDrawer& drawer) {
  CSaveGraphicState save(&drawer);
  drawer.SetRGBColor(mSliderBar->IsEnabled() ? kYORMBlackColor : kYORMDisabledColor);
  Draw(drawer, mPosition);
}

void CSliderControl::Erase(CDrawer& drawer) { Erase(drawer, mPosition); }

void CSliderControl::Erase(CDrawer& drawer, SInt32 position) {
  // Nothing was drawn for a hidden slider.
  if (position == -1) return;
  CSaveGraphicState save(&drawer);
  CRect r;
  GetTriangleBounds(r, position);
  // Negative insets enlarge the area: two pixels more at each side and one above and below.
  r.Inset(-2, -1);
  drawer.Erase(r);
}

void CSliderControl::Draw(CDrawer& drawer, SInt32 position) {
  if (position == -1) return;
  CSaveGraphicState save(&drawer);
  CRect t;
  GetTriangleBounds(t, position);
  const SInt32 left = Truncate(t.left), right = Truncate(t.right);
  const SInt32 top = Truncate(t.top), bottom = Truncate(t.bottom);
  // The right and bottom edges lie just past the last pixel, hence the subtractions. A triangle
  // from 94 to 105 and 2 to 8 has its base corners at (94, 7) and (104, 7) and its apex at (99,
  // 2).
  const CPoint a(left, bottom - 1);
  const CPoint b(right - 1, bottom - 1);
  const CPoint c(left + (right - left) / 2, top);
  const bool enabled = mSliderBar->IsEnabled();
  const SInt16 depth = ItemDepth(*mSliderBar);
  CDialogRef* dialog = mSliderBar->GetDialogRef();
  // The theme's pen replaces the colour the caller set, so it has to be chosen after that colour
  // and before any line.
  if (dialog != nullptr && dialog->GetAppearanceVersion() > kAppearanceThemePens)
    SetThemePen(enabled ? kThemeBrushPopupArrowActive : kThemeBrushPopupArrowInactive, depth, true);
  // Cleared only when something is really drawn; a hidden slider has returned above and keeps its
  // flag.
  mDirty = false;

  auto outline = [&]() {
    drawer.Line(a, c, kYORMPlainLine);
    drawer.Line(c, b, kYORMPlainLine);
    drawer.Line(b, a, kYORMPlainLine);
  };
  switch (mShade) {
    case kControlShadeTheme: {
      CRegion triangle;
      triangle.Open();
      triangle.MoveTo(a.x, a.y);
      triangle.LineTo(b.x, b.y);
      triangle.LineTo(c.x, c.y);
      triangle.LineTo(a.x, a.y);
      triangle.Close();
      CRect box;
      triangle.GetBoundsRect(box);
      {
        const CRegion savedClip = drawer.GetClip();
        // The theme has no triangular button, so a round one is drawn through a clip of the
        // triangle's shape. The saved clip must be back before the outline is drawn.
        drawer.SetClip(triangle, false);
        const ThemeButtonDrawInfo info{enabled ? kThemeStatePressed : kThemeStateInactive,
                                       kThemeButtonOn, kThemeAdornmentNone};
        DrawThemeButton(box, kThemeRoundButton, &info, nullptr, nullptr, nullptr, 0);
        SetThemePen(kThemeBrushButtonFrameActive, depth, true);
        drawer.SetClip(savedClip, true);
      }
      outline();
      break;
    }
    case kControlShadeHatched:
    case kControlShadeHollow:
      // The two shades share the outline; what fills it is drawn after the switch.
      outline();
      break;
    case kControlShadeSolid:
      // Six rows from the base up, each one shorter at both ends; the last
      // is the apex.
      for (SInt32 k = 0; k < 6; ++k)
        drawer.Line(CPoint(a.x + k, a.y - k), CPoint(b.x - k, b.y - k), kYORMPlainLine);
      break;
  }
  if (mShade == kControlShadeHatched) {
    drawer.Line(CPoint(left + 3, bottom - 2), CPoint(right - 6, top + 2), kYORMPlainLine);
    drawer.Line(CPoint(left + 5, bottom - 2), CPoint(right - 5, top + 3), kYORMPlainLine);
    drawer.Line(CPoint(left + 7, bottom - 2), CPoint(right - 4, top + 4), kYORMPlainLine);
  } else if (mShade == kControlShadeHollow) {
    CRGBColor pen;
    drawer.GetRGBColor(pen);
    // White is used just when the pen is black, so a slider drawn in another colour, such as the
    // disabled one, is filled with that colour.
    if (pen == kYORMBlackColor) drawer.SetRGBColor(kYORMWhiteColor);
    for (SInt32 k = 0; k < 4; ++k)
      drawer.Line(CPoint(left + 2 + k, bottom - 2 - k), CPoint(right - 3 - k, bottom - 2 - k),
                  kYORMPlainLine);
  }
}

// ---------------------------------------------------------------------------
// CSliderBar

CSliderBar::CSliderBar(CDialogRef* dialog, const CRect& bounds, SInt32 tickCount, SInt32 minimum,
                       SInt32 maximum)
    : CDialogItemRef(dialog, bounds, std::string()),
      mTickCount(tickCount),
      mMinimum(minimum),
      mMaximum(maximum) {}

CSliderBar::CSliderBar(CDialogRef* dialog, const CRect& bounds, SInt32 tickCount)
    : CSliderBar(dialog, bounds, tickCount, 0, Truncate(bounds.Width() - 11)) {}

CSliderBar::~CSliderBar() {
  for (CSliderControl* s : mSliders) delete s;
  mSliders.clear();
}

bool CSliderBar::IsShowing() const {
  if (!IsVisible()) return false;
  OpaqueWindowPtr* window = GetWindowRef();
  return window != nullptr && IsWindowVisible(window);
}

void CSliderBar::Move(SInt32 dx, SInt32 dy) {
  // Must come before the bounds change, since the old place is known only until then. Size and
  // SetBoundsRect keep the same order.
  Erase(0);
  CDialogItemRef::Move(dx, dy);
}

void CSliderBar::Size(SInt32 w, SInt32 h) {
  Erase(0);
  CDialogItemRef::Size(w, h);
}

// The area is widened by 4 because a slider at either end erases two pixels beyond the bar's
// bounds.
void CSliderBar::Invalidate(SInt32 inset) const { CDialogItemRef::Invalidate(inset - 4); }

void CSliderBar::SetBoundsRect(const CRect& r) {
  Erase(0);
  CDialogItemRef::SetBoundsRect(r);
  // Positions depend on the bar's width, so each value is set again to find its pixel in the new
  // bounds.
  if (IsShowing())
    for (CSliderControl* s : mSliders) s->SetValue(s->GetValue());
}

SInt32 CSliderBar::AddSlider(CSliderControl::eControlShade shade, SInt32 value) {
  AddSliderControl(new CSliderControl(this, value, shade));
  return GetSliderCount() - 1;
}

// The bar takes ownership. A slider already in the list is ignored, as a second entry would make
// the destructor delete it twice.
void CSliderBar::AddSliderControl(CSliderControl* slider) {
  if (slider == nullptr) return;
  if (std::find(mSliders.begin(), mSliders.end(), slider) != mSliders.end()) return;
  mSliders.push_back(slider);
}

CSliderControl* CSliderBar::GetSliderControl(SInt32 index) {
  if (index < 0 || index >= GetSliderCount())
    throw CException("CSliderBar::GetSliderControl - The index is out of range.", kParamErr);
  return mSliders[size_t(index)];
}

const CSliderControl* CSliderBar::SliderAt(SInt32 index) const {
  if (index < 0 || index >= GetSliderCount()) return nullptr;
  return mSliders[size_t(index)];
}

SInt32 CSliderBar::GetSliderIndexOrNone(const CSliderControl* slider) const {
  // The pointer is only compared, never followed, so it may belong to a slider outside this bar.
  auto it = std::find(mSliders.begin(), mSliders.end(), slider);
  return it == mSliders.end() ? -1 : SInt32(it - mSliders.begin());
}

SInt32 CSliderBar::GetSliderIndex(const CSliderControl* slider) const {
  const SInt32 index = GetSliderIndexOrNone(slider);
  if (index < 0)
    throw CException("CSliderBar::GetSliderIndex - The slider is not in the slider bar.",
                     kParamErr);
  return index;
}

// The order matters: the slider is erased while it still exists, then leaves the list, the other
// sliders' pointers and the drag, and only then is deleted. The pointer is invalid for the caller
// afterwards.
void CSliderBar::DeleteSliderControl(CSliderControl* slider) {
  const SInt32 index = GetSliderIndexOrNone(slider);
  if (index < 0)
    throw CException("CSliderBar::DeleteSliderControl - The slider is not in the slider bar.",
                     kParamErr);
  if (IsVisible()) {
    CDialogItemDrawer drawer(this);
    if (CDrawer* d = drawer) slider->Erase(*d);
  }
  mSliders.erase(mSliders.begin() + index);
  // No slider keeps a neighbour that is gone.
  for (CSliderControl* s : mSliders) s->ForgetNeighbour(slider);
  // A drag of this slider, or of one after it in the list, ends here.
  if (mTrackSlider >= index) {
    // With these at -1, PositionSlider ignores the remaining moves of the drag.
    mTrackSlider = mTrackPosition = mTrackLowerPosition = mTrackUpperPosition = -1;
  }
  delete slider;
  Invalidate(0);
}

void CSliderBar::DeleteSlider(SInt32 index) { DeleteSliderControl(GetSliderControl(index)); }

void CSliderBar::SetRange(SInt32 minimum, SInt32 maximum) {
  if (IsShowing()) {
    // The sliders refuse a reversed range; refused before any of them
    // changes.
    if (maximum < minimum && !mSliders.empty())
      throw CException("CSliderControl::SetRange - Going from greater to less is not supported.",
                       kParamErr);
    for (CSliderControl* s : mSliders) s->SetRange(minimum, maximum);
    mMinimum = minimum;
    mMaximum = maximum;
    // SetRange leaves a moved slider dirty without drawing it. This second pass draws it, once all
    // the sliders have the new range.
    for (CSliderControl* s : mSliders) s->SetValue(s->GetValue());
    Invalidate(0);
    return;
  }
  mMinimum = minimum;
  mMaximum = maximum;
}

void CSliderBar::GetRange(SInt32& minimum, SInt32& maximum) const {
  minimum = mMinimum;
  maximum = mMaximum;
}

void CSliderBar::GetSliderBarBounds(CRect& r) const {
  GetBoundsRect(r);
  // With ticks, the sliders' area starts 5 pixels lower, under the tick marks.
  if (mTickCount != 0) r.Offset(0, 5);
  // Five pixels are half of a triangle's width, so the triangles at the first and last position
  // just fit between the bar's edges.
  r.Inset(5, 0);
}

SInt32 CSliderBar::GetPositionFromPoint(const CPoint& point) const {
  CRect area;
  GetBoundsRect(area);
  area.Inset(5, 5);
  const SInt32 last = Truncate(area.Width() - 1);
  const SInt32 position = Truncate(point.x - area.left);
  // Points outside the area count as its nearest end, so a drag past the bar holds the slider
  // there.
  if (position < 0) return 0;
  return std::min(position, last);
}

// A triangle under the point wins, the first in the list if several overlap. Otherwise the slider
// nearest in pixels is taken, and of two equally near the earlier one. The answer is -1 for an
// empty bar.
SInt32 CSliderBar::GetSliderFromPoint(const CPoint& point) {
  if (mSliders.empty()) return -1;
  for (size_t i = 0; i < mSliders.size(); ++i) {
    CRect t;
    mSliders[i]->GetTriangleBounds(t);
    if (t.Contains(point)) return SInt32(i);
  }
  const SInt32 position = GetPositionFromPoint(point);
  SInt32 best = -1;
  SInt32 bestDistance = 65536;
  for (size_t i = 0; i < mSliders.size(); ++i) {
    const SInt32 distance = std::abs(mSliders[i]->GetPosition() - position);
    if (distance < bestDistance) {
      best = SInt32(i);
      bestDistance = distance;
    }
  }
  // Every slider farther than the first distance compared: the first one.
  return best < 0 ? 0 : best;
}

void CSliderBar::DirtyAssociatedControls(SInt32 index, const CRect& r) {
  for (size_t i = 0; i < mSliders.size(); ++i) {
    // An index of -1 matches no slider, so then all of them are tested.
    if (SInt32(i) == index) continue;
    CRect t;
    mSliders[i]->GetTriangleBounds(t);
    if (t.Intersects(r)) mSliders[i]->SetDirty(true);
  }
}

void CSliderBar::Draw() {
  if (!IsVisible()) return;
  CDialogItemDrawer drawer(this);
  CDrawer* d = drawer;
  if (d == nullptr) return;
  const CRect b = GetBounds();
  // Two ticks are the least that can be spaced out; a count of 1 would divide by zero below and
  // draws just the base line.
  if (mTickCount >= 2) {
    const SInt32 top = Truncate(b.top);
    const SInt32 tickBottom = Truncate(b.top + 5);
    auto tick = [&](SInt32 x) { d->Line(CPoint(x, top), CPoint(x, tickBottom), kYORMEtchedLine); };
    tick(Truncate(b.left + 4));
    tick(Truncate(b.right - 5));
    // The spacing is in whole pixels: a bar 200 wide with 5 ticks has a spacing of 47, with inner
    // ticks 52, 99 and 146 from the left and the outer two at 4 and 195.
    const SInt32 spacing = Truncate((b.Width() - 10) / (mTickCount - 1));
    for (SInt32 i = 1; i <= mTickCount - 2; ++i) tick(Truncate(b.left + 5 + double(i) * spacing));
  }
  if (mTickCount != 0)
    d->Line(CPoint(b.left + 5, b.top + 5), CPoint(b.right - 6, b.top + 5), kYORMEtchedLine);
  for (CSliderControl* s : mSliders) s->Draw(*d);
}

bool CSliderBar::Track(CTrackerRef& tracker) {
  if (!IsEnabled()) return false;
  CPoint p;
  tracker.GetPoint(p);
  ScreenToLocalPoint(p);
  const bool doubleClick = tracker.IsDoubleClick();
  if (tracker.DidButtonGoDown() || doubleClick) {
    if (mSliders.empty() || !mBounds.Contains(p)) return false;
    // The list is not empty here, so the index is valid.
    mTrackSlider = GetSliderFromPoint(p);
    const CSliderControl* slider = mSliders[size_t(mTrackSlider)];
    mTrackPosition = slider->GetPosition();
    // The limits are turned into pixels once, at the press, and hold for the whole drag.
    mTrackLowerPosition = slider->GetLowerPosition();
    mTrackUpperPosition = slider->GetUpperPosition();
    // The slider moves at the press already, so a click beside a triangle brings the nearest
    // slider to that point.
    const bool answer = PositionSlider(tracker);
    if (doubleClick) tracker.RemoveDoubleClick();
    return answer;
  }
  if (tracker.DidMouseMoveWhileDown()) return PositionSlider(tracker);
  if (tracker.DidButtonGoUp()) {
    // Reset before the broadcast, so listeners find the drag already over.
    mTrackLowerPosition = mTrackUpperPosition = mTrackPosition = mTrackSlider = -1;
    BroadcastMessage(kYORMSliderReleasedMessage, this);
    return true;
  }
  return false;
}

bool CSliderBar::PositionSlider(CTrackerRef& tracker) {
  if (mTrackSlider == -1 || mTrackLowerPosition == -1 || mTrackUpperPosition == -1) return false;
  // The list can change between two mouse events, so the index is tested again each time.
  if (mTrackSlider < 0 || mTrackSlider >= GetSliderCount()) return false;
  CPoint point;
  tracker.GetPoint(point);
  ScreenToLocalPoint(point);
  SInt32 p = GetPositionFromPoint(point);
  if (p < mTrackLowerPosition)
    p = mTrackLowerPosition;
  else if (p > mTrackUpperPosition)
    p = mTrackUpperPosition;
  CSliderControl* slider = mSliders[size_t(mTrackSlider)];
  // The slider always rests on the position of a value.
  const SInt32 snapped = slider->ValueToPosition(slider->PositionToValue(p));
  // While the pointer stays within one value's pixels, nothing is drawn or broadcast. With values
  // 0 to 10 on 190 positions, pixel 60 snaps to 52 (value 3) and pixel 61 to 69 (value 4).
  if (snapped == mTrackPosition) return true;
  CRect old;
  slider->GetTriangleBounds(old, mTrackPosition);
  // Must precede the drawing loop below, which picks out the overlapped sliders by this flag.
  DirtyAssociatedControls(mTrackSlider, old);
  slider->SetPosition(snapped);
  if (IsVisible()) {
    CDialogItemDrawer drawer(this);
    if (CDrawer* d = drawer) {
      // SetPosition has already moved the slider, so the old place comes from mTrackPosition.
      slider->Erase(*d, mTrackPosition);
      slider->SetDirty(true);
      // The Draw overload that takes a position sets no colour of its own, unlike the one used for
      // the other sliders.
      d->SetRGBColor(kYORMBlackColor);
      for (CSliderControl* s : mSliders) {
        if (s == slider)
          s->Draw(*d, snapped);
        else if (s->NeedsUpdating())
          s->Draw(*d);
      }
    }
  }
  // Sent after the value and the picture are up to date. The local slider pointer must not be used
  // after this call.
  BroadcastMessage(kYORMItemHitMessage, this);
  // A listener may have deleted the slider, which ended the drag.
  if (mTrackSlider != -1) mTrackPosition = snapped;
  return true;
}
