// The picture view: picture facts, the picture fields of the box record,
// and colours and shades through the host's picture group.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/QZBoxes.h"
#include "host/QZCall.h"
#include "host/QZColours.h"
#include "host/QZGeometry.h"
#include "host/QZHelpers.h"
#include "host/QZPictures.h"
#include "module/pageitems/IGenericPageItem.h"
#include "module/pageitems/IPicturePageItem.h"
#include "module/pageitems/PageItemRecord.h"
#include "toolbox/Memory.h"

using pageitems::CLocalBoxRecord;
using pageitems::DoubleToFixed;

namespace {

// The scratch box record of this unit.
BOX gLocalBox;

// The colour readers start from this id. It stays in place when the item has no picture view, and
// its name is then what the caller receives.
constexpr SInt16 kNoPictureColour = -4;

std::unique_ptr<CMatrix> MatrixOf(const xform* m) {
  // A missing host matrix becomes a default one, so the methods below can use the result of
  // GetMatrix without a null test.
  if (m == nullptr) return std::make_unique<CMatrix>();
  return std::make_unique<CMatrix>(Fix2X(m->a), Fix2X(m->b), Fix2X(m->c),
                                   Fix2X(m->d), Fix2X(m->h), Fix2X(m->v));
}

// Looks up the view through which the colour, shade and opacity calls work. A host error becomes
// 0, which those methods treat as having no view.
PictureViewRef ViewOf(SInt32 id) {
  PictureViewRef view = 0;
  if (QZCall<qzslot::picture89_boxview>(id, &view) != 0) return 0;
  return view;
}

CPoint PointOf(Fixed h, Fixed v) { return CPoint(Fix2X(h), Fix2X(v)); }

// Writes a pair of fixed fields without comparing them first.
SInt16 WritePair(SInt32 id, const CPoint& p, bool redraw, Fixed BOX::*, Fixed& (*h)(BOX&), Fixed& (*v)(BOX&)) {
  // The two function pointers return references into the record, so one body serves scale,
  // auxiliary scale and offset. Both fields change before the single write.
  CLocalBoxRecord r(gLocalBox, id);
  h(*r) = DoubleToFixed(p.x);
  v(*r) = DoubleToFixed(p.y);
  return r.Write(redraw);
}

// These small accessors exist to be passed to WritePair and, for angle and skew further down, to
// SetFixed.
Fixed& ScaleH(BOX& b) { return b.picture.scaleh; }
Fixed& ScaleV(BOX& b) { return b.picture.scalev; }
Fixed& FactorH(BOX& b) { return b.picture.factorh; }
Fixed& FactorV(BOX& b) { return b.picture.factorv; }
Fixed& OffsetH(BOX& b) { return b.picture.offseth; }
Fixed& OffsetV(BOX& b) { return b.picture.offsetv; }

SInt16 SetFixed(SInt32 id, double value, bool redraw, Fixed& (*field)(BOX&)) {
  // The value is converted before it is compared, so differences too small for 16.16 count as no
  // change: 45.000001 gives the same 2949120 as 45. An unchanged field answers 0 with no write and
  // no redraw.
  const Fixed f = DoubleToFixed(value);
  CLocalBoxRecord r(gLocalBox, id);
  if (field(*r) == f) return 0;
  field(*r) = f;
  return r.Write(redraw);
}

Fixed& PicAngle(BOX& b) { return b.picture.angle; }
Fixed& PicSkew(BOX& b) { return b.picture.skew; }

SInt16 SetPicFlag(SInt32 id, UInt8 mask, bool on, bool redraw) {
  CLocalBoxRecord r(gLocalBox, id);
  // Nothing is written when the bit already has the wanted state. Otherwise only the masked bit
  // changes: flags 0x05 with mask 0x04 switched off become 0x01.
  if (((r->picflags & mask) != 0) == on) return 0;
  r->picflags = UInt8(on ? (r->picflags | mask) : (r->picflags & ~mask));
  return r.Write(redraw);
}

// Writes a clipping field when it changes and then rebuilds the clipping
// path, whose result is the answer.
template <class Change>
SInt16 ChangeClip(SInt32 id, bool redraw, Change change) {
  {
    CLocalBoxRecord r(gLocalBox, id);
    // The callable edits the clip data in place and returns whether it did. On false the path is
    // not rebuilt and the answer is 0.
    if (!change(r->clip)) return 0;
    r.Write(redraw);
  }
  // Runs after the inner block has ended, so the record has been written and is no longer held
  // when the path is rebuilt.
  return qzutil::UpdateClipPath(id, true);
}

}  // namespace

CZVGPicturePageItem::~CZVGPicturePageItem() = default;

// ---- picture facts -------------------------------------------------------------

bool CZVGPicturePageItem::IsEmpty() const { return !qzutil::containspicture(mPageItem->GetID(), nullptr); }

// Reads the type from the first four bytes of the info handle. A missing, emptied or too short
// handle counts as 'PICT'.
UInt32 CZVGPicturePageItem::GetImageType() const {
  CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  if (r->info == nullptr || *r->info == nullptr || GetHandleSize(r->info) < 4) return 'PICT';
  const UInt8* p = reinterpret_cast<const UInt8*>(*r->info);
  // The bytes are joined with the highest first, whatever the machine's byte order: 0x54, 0x49,
  // 0x46, 0x46 give 0x54494646, which is 'TIFF'.
  return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}

bool CZVGPicturePageItem::GetFileSpec(CFileSpec& spec) const {
  return qzutil::getimagespecfrombox(mPageItem->GetID(), spec);
}

bool CZVGPicturePageItem::IsGrayImage() const {
  CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  return r->imagekind == kQZImageGrey;
}

bool CZVGPicturePageItem::IsLineArtImage() const {
  CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  return r->imagekind == kQZImageLineArt;
}

// Prefers the fixed-point rectangle in the info data and falls back to the bounds in the record.
// With `transformed`, the result is then sent through the picture matrix; without it, it stays in
// the picture's own coordinates.
CRect CZVGPicturePageItem::GetBoundingBox(bool transformed) const {
  CRect bounds;
  {
    CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
    // The rectangle starts at byte 10 and takes 16 bytes, four 32-bit values, hence the minimum of
    // 26. It is copied bytewise because offset 10 is not a multiple of four.
    if (r->info != nullptr && *r->info != nullptr && GetHandleSize(r->info) >= 26) {
      fixedrect f{0, 0, 0, 0};
      std::memcpy(&f, *r->info + 10, sizeof f);
      qzutil::FixedRectToCRect(f, bounds);
    } else {
      bounds = CRect(r->picture.bounds);
    }
  }
  if (transformed) GetMatrix()->Transform(bounds);
  return bounds;
}

// The scaled width multiplies by the scale and divides by the auxiliary scale: 200 points at scale
// 0.5 and auxiliary scale 2 give 50. The height is worked out the same way from the y parts.
double CZVGPicturePageItem::GetWidth(bool scaled) const {
  const double w = GetBoundingBox(false).Width();
  if (!scaled) return w;
  return w * GetScale().x / GetAuxScale().x;
}

double CZVGPicturePageItem::GetHeight(bool scaled) const {
  const double h = GetBoundingBox(false).Height();
  if (!scaled) return h;
  return h * GetScale().y / GetAuxScale().y;
}

// The host's picture matrix: the picture at 100 % onto the page as the host
// draws it (scale, skew, rotation, offset, then the box's transform).
std::unique_ptr<CMatrix> CZVGPicturePageItem::GetMatrix() const {
  return MatrixOf(QZCall<qzslot::geometry18_picturematrix>(mPageItem->GetID()));
}

std::unique_ptr<CMatrix> CZVGPicturePageItem::GetInverseMatrix() const {
  std::unique_ptr<CMatrix> m = GetMatrix();
  // A matrix that cannot be inverted, such as one that scales a side to zero, is replaced by the
  // identity, so the caller always gets a usable matrix.
  if (!m->Invert()) m->ResetToIdentity();
  return m;
}

// ---- record fields ---------------------------------------------------------------

CPoint CZVGPicturePageItem::GetScale() const {
  CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  return PointOf(r->picture.scaleh, r->picture.scalev);
}

// Writes even when the scale is unchanged, unlike SetAngle and SetSkew, which compare first.
SInt16 CZVGPicturePageItem::SetScale(const CPoint& scale, bool redraw) const {
  return WritePair(mPageItem->GetID(), scale, redraw, nullptr, ScaleH, ScaleV);
}

CPoint CZVGPicturePageItem::GetAuxScale() const {
  CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  return PointOf(r->picture.factorh, r->picture.factorv);
}

SInt16 CZVGPicturePageItem::SetAuxScale(const CPoint& scale, bool redraw) const {
  return WritePair(mPageItem->GetID(), scale, redraw, nullptr, FactorH, FactorV);
}

CPoint CZVGPicturePageItem::GetOffset() const {
  CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  // Horizontal comes first in the point. SetOffset takes the same order, so a value read here can
  // be written back as it is, as the alignment code below does.
  return PointOf(r->picture.offseth, r->picture.offsetv);
}

SInt16 CZVGPicturePageItem::SetOffset(const CPoint& offset, bool redraw) const {
  return WritePair(mPageItem->GetID(), offset, redraw, nullptr, OffsetH, OffsetV);
}

double CZVGPicturePageItem::GetAngle() const {
  CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  return Fix2X(r->picture.angle);
}

SInt16 CZVGPicturePageItem::SetAngle(double degrees, bool redraw) const {
  return SetFixed(mPageItem->GetID(), degrees, redraw, PicAngle);
}

double CZVGPicturePageItem::GetSkew() const {
  CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  return Fix2X(r->picture.skew);
}

SInt16 CZVGPicturePageItem::SetSkew(double degrees, bool redraw) const {
  return SetFixed(mPageItem->GetID(), degrees, redraw, PicSkew);
}

bool CZVGPicturePageItem::GetSuppressPicturePrintout() const {
  CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  return (r->picflags & kQZPictureNoPrint) != 0;
}

SInt16 CZVGPicturePageItem::SetSuppressPicturePrintout(bool suppress, bool redraw) const {
  // Goes through the flag helper, so the other picture flags stay as they are and a repeated
  // setting causes no write.
  return SetPicFlag(mPageItem->GetID(), kQZPictureNoPrint, suppress, redraw);
}

bool CZVGPicturePageItem::GetGreeked() const {
  CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  return (r->picflags & kQZPictureGreeked) != 0;
}

SInt16 CZVGPicturePageItem::SetGreeked(bool greeked, bool redraw) const {
  return SetPicFlag(mPageItem->GetID(), kQZPictureGreeked, greeked, redraw);
}

SInt16 CZVGPicturePageItem::GetClippingMode() const {
  CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  return r->clip.mode;
}

SInt16 CZVGPicturePageItem::SetClippingMode(SInt16 mode, bool redraw) const {
  return ChangeClip(mPageItem->GetID(), redraw, [mode](runaroundinfo& c) {
    // The comparison is made in 16 bits but the field is stored as a byte, so a mode has to lie
    // between 0 and 255 to come back as it was given.
    if (SInt16(c.mode) == mode) return false;
    c.mode = UInt8(mode);
    return true;
  });
}

// The outsets are filled in whatever the shape; the return value only says whether the item is a
// rectangle.
bool CZVGPicturePageItem::GetClippingOutsets(CRect& outsets) const {
  {
    CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
    qzutil::FixedRectToCRect(r->clip.outsets, outsets);
  }
  return qzutil::getitemshape(mPageItem->GetID()) == kQZShapeRectangle;
}

SInt16 CZVGPicturePageItem::SetClippingOutsets(const CRect& outsets, bool redraw) const {
  const SInt32 id = mPageItem->GetID();
  SInt16 result = 0;
  // The mode is copied out of the record because the choice to rebuild the path is made after the
  // record's block has ended.
  UInt8 mode = 0;
  {
    CLocalBoxRecord r(gLocalBox, id);
    CRect stored;
    qzutil::FixedRectToCRect(r->clip.outsets, stored);
    // Equal outsets end here with 0, before any write or path rebuild.
    if (!(stored != outsets)) return 0;
    qzutil::CRectToFixedRect(outsets, r->clip.outsets);
    mode = r->clip.mode;
    result = r.Write(redraw);
  }
  // Only in mode 5 do new outsets lead to a rebuild, and its result then replaces that of the
  // write. In other modes the answer is the write's own result.
  if (mode == 5) return qzutil::UpdateClipPath(id, true);
  return result;
}

bool CZVGPicturePageItem::GetClipRestrictToBox() const {
  CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  // The stored bit has the opposite sense: set means not restricted, so a clear bit reads as true.
  return (r->clip.flags & kQZRunaroundNotRestricted) == 0;
}

SInt16 CZVGPicturePageItem::SetClipRestrictToBox(bool restrict, bool redraw) const {
  return ChangeClip(mPageItem->GetID(), redraw, [restrict](runaroundinfo& c) {
    // The stored bit is first turned into the caller's sense for the comparison. Restricting then
    // clears the bit, lifting the restriction sets it, and the other clip flags are kept.
    const bool now = (c.flags & kQZRunaroundNotRestricted) == 0;
    if (now == restrict) return false;
    c.flags = UInt16(restrict ? (c.flags & ~kQZRunaroundNotRestricted) : (c.flags | kQZRunaroundNotRestricted));
    return true;
  });
}

bool CZVGPicturePageItem::GetClipOutsideEdgeOnly() const {
  CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  // Zero means the outside edge only. Any other value reads as false, though the setter writes
  // just 0 or 1.
  return r->clip.edge == 0;
}

SInt16 CZVGPicturePageItem::SetClipOutsideEdgeOnly(bool outside, bool redraw) const {
  return ChangeClip(mPageItem->GetID(), redraw, [outside](runaroundinfo& c) {
    if ((c.edge == 0) == outside) return false;
    c.edge = UInt8(outside ? 0 : 1);
    return true;
  });
}

bool CZVGPicturePageItem::GetClipInvert() const {
  CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  return r->clip.invert != 0;
}

SInt16 CZVGPicturePageItem::SetClipInvert(bool invert, bool redraw) const {
  return ChangeClip(mPageItem->GetID(), redraw, [invert](runaroundinfo& c) {
    // Compared as truth values, so any nonzero field already counts as inverted and is not
    // rewritten to 1.
    if ((c.invert != 0) == invert) return false;
    c.invert = UInt8(invert ? 1 : 0);
    return true;
  });
}

// Hands placement to the host with code 2 or 0. CalcPictureScrollsForAlignment uses the same call
// with 1 and reads the outcome from the offset.
void CZVGPicturePageItem::FitPictureToBox(bool fit) const { positionpict(mPageItem->GetID(), fit ? 2 : 0); }

// ---- colours through the picture group ----------------------------------------------

std::string CZVGPicturePageItem::GetColor() const {
  SInt16 colour = kNoPictureColour;
  if (const PictureViewRef view = ViewOf(mPageItem->GetID())) QZCall<qzslot::picture140_color>(view, &colour);
  return qzutil::GetColorNameFromColorID(colour);
}

SInt16 CZVGPicturePageItem::SetColor(const std::string& name, bool) const {
  SInt16 colour = 0;
  const PictureViewRef view = ViewOf(mPageItem->GetID());
  // Without a view, or with a name that yields no colour id, nothing is sent to the host and the
  // answer is 0.
  if (view == 0 || !qzutil::GetColorID(name, &colour)) return 0;
  QZCall<qzslot::picture141_setcolor>(view, colour);
  return 0;
}

double CZVGPicturePageItem::GetShade() const {
  // Shades are 16.16 fractions, with 0x10000 as 1.0 and 0x8000 as one half. Full shade is the
  // answer when there is no view.
  Fixed shade = 0x10000;
  if (const PictureViewRef view = ViewOf(mPageItem->GetID())) QZCall<qzslot::picture142_shade>(view, &shade);
  return Fix2X(shade);
}

// The unnamed argument is not used: the shade goes straight to the host's view, past the box
// record and its redraw flag. The host's result is narrowed to 16 bits for the caller.
SInt16 CZVGPicturePageItem::SetShade(double shade, bool) const {
  const PictureViewRef view = ViewOf(mPageItem->GetID());
  if (view == 0) return 0;
  return SInt16(QZCall<qzslot::picture143_setshade>(view, DoubleToFixed(shade)));
}

std::string CZVGPicturePageItem::GetBackgroundColor() const {
  SInt16 colour = kNoPictureColour;
  if (const PictureViewRef view = ViewOf(mPageItem->GetID())) QZCall<qzslot::picture144_bgcolor>(view, &colour);
  return qzutil::GetColorNameFromColorID(colour);
}

SInt16 CZVGPicturePageItem::SetBackgroundColor(std::string name, bool) const {
  SInt16 colour = 0;
  // The same conditions as in SetColor apply: a missing view or an unresolved name leaves the
  // background as it is.
  const PictureViewRef view = ViewOf(mPageItem->GetID());
  if (view == 0 || !qzutil::GetColorID(name, &colour)) return 0;
  return SInt16(QZCall<qzslot::picture145_setbgcolor>(view, colour));
}

double CZVGPicturePageItem::GetBackgroundShade() const {
  Fixed shade = 0x10000;
  if (const PictureViewRef view = ViewOf(mPageItem->GetID())) QZCall<qzslot::picture146_bgshade>(view, &shade);
  return Fix2X(shade);
}

SInt16 CZVGPicturePageItem::SetBackgroundShade(double shade, bool) const {
  const PictureViewRef view = ViewOf(mPageItem->GetID());
  if (view == 0) return 0;
  return SInt16(QZCall<qzslot::picture147_setbgshade>(view, DoubleToFixed(shade)));
}

double CZVGPicturePageItem::GetBackgroundOpacity() const {
  // Starts at 1.0, so an item without a picture view reports a fully opaque background.
  Fixed opacity = 0x10000;
  if (const PictureViewRef view = ViewOf(mPageItem->GetID())) QZCall<qzslot::picture148_bgopacity>(view, &opacity);
  return Fix2X(opacity);
}

SInt16 CZVGPicturePageItem::SetBackgroundOpacity(double opacity, bool) const {
  const PictureViewRef view = ViewOf(mPageItem->GetID());
  if (view == 0) return 0;
  return SInt16(QZCall<qzslot::picture149_setbgopacity>(view, DoubleToFixed(opacity)));
}

// ---- placement ---------------------------------------------------------------------

namespace {

constexpr double kRadiansPerDegree = 0.01745328888888889;

// A point of the picture, its centre at the origin, through the picture's
// placement without its translation: the box's flips, the scale, the skew,
// then the rotation.
CPoint PlacePoint(double x, double y, double w, double h, bool flipH, bool flipV, const CPoint& scale,
                  double skew, double angle) {
  if (flipH) x = -x + w;
  if (flipV) y = -y + h;
  // Scaling comes before the skew, so the slant acts on the scaled height: at 45 degrees a point
  // with y of 10 shifts by about 10 in x. Swapping the steps would give another shape whenever the
  // two scales differ.
  x *= scale.x;
  y *= scale.y;
  x += std::tan(skew * kRadiansPerDegree) * y;
  const double r = angle * kRadiansPerDegree;
  // With y growing downwards, a positive angle turns the point counter-clockwise on the page: (10,
  // 0) at 90 degrees lands at about (0, -10).
  return CPoint(std::cos(r) * x + std::sin(r) * y, -std::sin(r) * x + std::cos(r) * y);
}

}  // namespace

CPoint CZVGPicturePageItem::GetXYTranslation() const {
  // Rebuilt placement: the picture about its centre, moved so that its
  // centre lies at the scaled half size from the box's origin (page
  // coordinates, one point from the spread's), through the box's matrix;
  // the host's picture matrix says where the picture's corner is.  The
  // difference is how far the host moved the picture.
  const CRect b = GetBoundingBox(false);
  const double w = b.Width(), h = b.Height();
  const CPoint scale = GetScale();
  const CPoint corner = PlacePoint(-w / 2, -h / 2, w, h, mPageItem->GetHorizontalFlip(),
                                   mPageItem->GetVerticalFlip(), scale, GetSkew(), GetAngle());
  const CPoint origin = mPageItem->GetOrigin(false);
  std::unique_ptr<CMatrix> box = mPageItem->GetMatrix();
  // Half the scaled size moves the centred corner back to the box's origin. For an unflipped,
  // unrotated picture of 200 by 100 at scale 0.5 the corner is (-50, -25), the half size adds (50,
  // 25), and an origin of (30, 40) gives (31, 41) before the box's matrix.
  CPoint rebuilt(corner.x + w / 2 * scale.x + origin.x + 1, corner.y + h / 2 * scale.y + origin.y + 1);
  box->Transform(rebuilt);
  CPoint actual(0, 0);
  // Sends the picture's own zero point through the host's matrix. If the host put it exactly where
  // the rebuilt corner lies, the method returns (0, 0).
  GetMatrix()->Transform(actual);
  return CPoint(actual.x - rebuilt.x, actual.y - rebuilt.y);
}


// Works out the offset that would align the picture and returns it; applying it is left to the
// caller. Alignments 4 and 5 let the host place the picture and read the offset back, while the
// others are computed from the placed bounds.
CPoint CZVGPicturePageItem::CalcPictureScrollsForAlignment(TPicboxAlignment alignment) const {
  const SInt32 id = mPageItem->GetID();
  if (alignment == 4 || alignment == 5) {
    // The host's placement changes the item itself, so the old offset is saved first and written
    // back once the new one has been read. The order of these calls matters: restoring earlier
    // would return the old offset.
    const CPoint old = GetOffset();
    positionpict(id, 1);
    const CPoint centred = GetOffset();
    SetOffset(old, true);
    return centred;
  }
  // The picture's placement about its centre, and how far the host moved
  // it; the picture's placed bounds then go against the chosen edge of the
  // frame's inside.
  const CRect b = GetBoundingBox(false);
  const double w = b.Width(), h = b.Height();
  const bool flipH = mPageItem->GetHorizontalFlip(), flipV = mPageItem->GetVerticalFlip();
  const CPoint scale = GetScale();
  const double skew = GetSkew(), angle = GetAngle();
  double left = 0, top = 0, right = 0, bottom = 0;
  // The first corner seeds all four edges. Otherwise the starting zeros would take part in the
  // minimum and maximum and could stretch the bounds to a point the picture does not reach.
  bool first = true;
  // All four corners are placed, because after skew and rotation any of them can be the outermost.
  // An unflipped 200 by 100 picture turned by 90 degrees gets bounds about 100 wide and 200 high.
  for (const CPoint& corner : {CPoint(0, 0), CPoint(w, 0), CPoint(0, h), CPoint(w, h)}) {
    const CPoint p = PlacePoint(corner.x - w / 2, corner.y - h / 2, w, h, flipH, flipV, scale, skew, angle);
    left = first ? p.x : std::min(left, p.x);
    right = first ? p.x : std::max(right, p.x);
    top = first ? p.y : std::min(top, p.y);
    bottom = first ? p.y : std::max(bottom, p.y);
    first = false;
  }
  const double rw = right - left, rh = bottom - top;
  const CPoint moved = GetXYTranslation();
  double dh = moved.x, dv = moved.y;
  // The frame is taken off on both sides: a box 300 wide with a frame of 4 leaves 292.
  const double innerWidth = mPageItem->GetWidth() - 2 * mPageItem->GetFrameWeight();
  const double innerHeight = mPageItem->GetHeight() - 2 * mPageItem->GetFrameWeight();
  // Each case sets one axis and leaves the other at the distance the host had moved the picture. 0
  // and 1 put the bounds at the near edge, top and left; 2 and 3 at the far edge, right and
  // bottom. With 292 inside and bounds 100 wide, case 2 gives 192.
  switch (alignment) {
    case 0: dv = 0; break;
    case 1: dh = 0; break;
    case 2: dh = innerWidth - rw; break;
    case 3: dv = innerHeight - rh; break;
    default: break;
  }
  const CPoint corner = PlacePoint(-w / 2, -h / 2, w, h, flipH, flipV, scale, skew, angle);
  // The offset belongs to the picture's corner, not to its bounds, so the corner's place within
  // the bounds is added. Unrotated and unflipped this adds nothing. For the 200 by 100 picture at
  // 90 degrees the corner is about (-50, 100), and adding half the bounds gives (0, 200), the
  // bottom left.
  return CPoint(corner.x + rw / 2 + dh, corner.y + rh / 2 + dv);
}
