// The change watcher: a copy of the box record, geometry, neighbours and
// CRC-32 checksums of the variable-length data, compared field by field.

#include "module/pageitems/CPageItemWatcher.h"

#include <cstring>
#include <vector>

#include "foundation/DrawingGuards.h"
#include "host/QZCall.h"
#include "host/QZColourTables.h"
#include "host/QZColours.h"
#include "host/QZDocuments.h"
#include "host/QZHelpers.h"
#include "host/QZPictures.h"
#include "module/pageitems/CheckSum.h"
#include "module/pageitems/PageItemViews.h"
#include "toolbox/Memory.h"
#include "toolbox/Quickdraw.h"

namespace {

// The scratch box record shared by every watcher.
BOX gLocalBox;

// Option bits of a text box's byte 392: bits 3 and 4 hold the first-baseline
// minimum, bits 6 and 7 two further settings of the host's.
constexpr UInt8 kFirstBaselineMinimumBits = 0x18;
constexpr UInt8 kTextBoxOptionBits = 0xC0;

// The length reaches the CRC as a signed 32-bit value, so a block has to stay below 2 GB.
UInt32 CheckSumOf(const void* data, size_t size) {
  return CRCCheckSum(static_cast<const char*>(data), SInt32(size), 1);
}

// The ids of the story's runs, each with the host's attribute record of
// the run appended in run order, as one checksum.
template <class RunsSlot, class Record, class Read>
UInt32 RunCheckSum(SInt32 box, Read read) {
  Handle text = nullptr;
  SInt32 start = 0, end = 0, length = 0;
  if (QZCall<qzslot::getsettext1_story>(box, &text, &start, &end, &length) != 0 || text == nullptr) return 0;
  // The host gets the address of this empty handle and can put another handle in its place, so the
  // variable is read back after the call, before the list is measured or disposed of.
  Handle h = NewHandle(0);
  if (h == nullptr) return 0;
  UInt32 count = 0;
  txtrec** runs = reinterpret_cast<txtrec**>(h);
  QZCall<RunsSlot>(text, &count, &runs);
  h = reinterpret_cast<Handle>(runs);
  std::vector<UInt8> data;
  if (h != nullptr && *h != nullptr) {
    // Takes the smaller of the host's count and what the handle really holds: a count of 5 with
    // room for 3 records reads 3.
    const Size n = std::min<Size>(Size(count), GetHandleSize(h) / Size(sizeof(txtrec)));
    for (Size i = 0; i < n; ++i) {
      txtrec r;
      std::memcpy(&r, *h + i * Size(sizeof(txtrec)), sizeof r);
      Record a;
      // Cleared for each run because the whole struct is checksummed, padding included; leftover
      // bytes would give equal attributes different sums.
      std::memset(&a, 0, sizeof a);
      SInt16 value = 0;
      read(r.attrib, &a, &value);
      const UInt8* p = reinterpret_cast<const UInt8*>(&a);
      data.insert(data.end(), p, p + sizeof a);
    }
  }
  if (h != nullptr) DisposeHandle(h);
  // A story with no readable runs yields the checksum of zero bytes, while the 0 of the early
  // returns stands for a box without a story or for lack of memory.
  return data.empty() ? CRCCheckSum(nullptr, 0, 1) : CheckSumOf(data.data(), data.size());
}

// Exact comparison without tolerance. The negated equality makes a NaN on either side count as a
// change.
bool Changed(double a, double b) { return !(a == b); }

}  // namespace

// GetItemInfo is virtual, but from a constructor this class's version runs, so an override in a
// derived class has no part in the first snapshot.
CPageItemWatcher::CPageItemWatcher() : CPageItem() { GetItemInfo(); }

CPageItemWatcher::CPageItemWatcher(SInt32 boxID) : CPageItem(boxID) { GetItemInfo(); }

CPageItemWatcher::~CPageItemWatcher() {
  if (mRecord != nullptr) {
    // The host has to release what hangs from the record while the block still exists, so this
    // comes before DisposePtr.
    disposeqzbox(mRecord, 0);
    DisposePtr(reinterpret_cast<Ptr>(mRecord));
  }
}

// The base operators would move mID to another box while the snapshot still described the old one;
// these two overrides prevent that.
CPageItemWatcher& CPageItemWatcher::operator=(SInt32) { return *this; }
CPageItemWatcher& CPageItemWatcher::operator=(const IGenericPageItem&) { return *this; }

// Setting mRecord to null makes a second call harmless, and it also marks the watcher as having no
// snapshot, which DidItemChange tests.
void CPageItemWatcher::Forget() {
  if (mRecord != nullptr) {
    disposeqzbox(mRecord, 1);
    DisposePtr(reinterpret_cast<Ptr>(mRecord));
    mRecord = nullptr;
  }
}

// ---- checksums ---------------------------------------------------------------------

UInt32 CPageItemWatcher::CalcShapeCheckSum() const {
  // The checksum methods read into a record of their own on the stack, not into gLocalBox, because
  // DidItemChange calls them while it is still comparing the fields of gLocalBox.
  BOX r;
  std::memset(&r, 0, sizeof r);
  QZCall<qzslot::qzbox4_read>(&r, mID, 0);
  UInt32 sum = 0;
  // Only the two Bezier kinds keep a shape handle in the outline; for straight lines the outline
  // is read as two end points. Other kinds therefore give 0.
  if (r.shapekind == kQZShapeBezierLine || r.shapekind == kQZShapeBezier)
    sum = CalcCheckSum(reinterpret_cast<Handle>(r.outline.shape));
  disposeqzbox(&r, 0);
  return sum;
}

UInt32 CPageItemWatcher::CalcBlendCheckSum() const {
  qzslot::QZBlendRec rec;
  // The blend record is checksummed byte by byte, so it starts out as zeros to keep bytes the host
  // leaves alone from varying between two calls.
  std::memset(&rec, 0, sizeof rec);
  if (QZCall<qzslot::boxfields1_getblend>(mID, &rec) != 0) return 0;
  return CheckSumOf(&rec, sizeof rec);
}

UInt32 CPageItemWatcher::CalcImageCheckSum() const {
  BOX r;
  std::memset(&r, 0, sizeof r);
  QZCall<qzslot::qzbox4_read>(&r, mID, 0);
  // The checksum is taken before disposeqzbox, since the handle belongs to the record that call
  // releases.
  const UInt32 sum = CalcCheckSum(r.info);
  disposeqzbox(&r, 0);
  return sum;
}

// The contrast curve the host's picture service hands out for the box's
// picture; 0 without one.
UInt32 CPageItemWatcher::CalcCurveCheckSum() const {
  Handle curve = nullptr;
  bool negative = false;
  qzutil::GetPictureContrast(mID, &curve, &negative);
  const UInt32 sum = CalcCheckSum(curve);
  // The curve handle is the caller's to free, unlike the handles inside a box record. The negative
  // flag is required by the service but plays no part in the sum.
  if (curve != nullptr) DisposeHandle(curve);
  return sum;
}

UInt32 CPageItemWatcher::CalcClipCheckSum() const {
  BOX r;
  std::memset(&r, 0, sizeof r);
  QZCall<qzslot::qzbox4_read>(&r, mID, 0);
  const UInt32 sum = CalcCheckSum(r.clip.path);
  disposeqzbox(&r, 0);
  return sum;
}

UInt32 CPageItemWatcher::CalcLOSArrayCheckSum() const {
  Handle lines = NewHandle(0);
  if (lines == nullptr) return 0;
  // The service takes the id by address, so a local copy is passed and mID stays untouched in this
  // const method.
  SInt32 box = mID;
  SInt32 first = 0;
  fixedpoint origin{0, 0};
  qzgetlos(&box, &first, 0, &origin, reinterpret_cast<losrec***>(&lines));
  const UInt32 sum = CalcCheckSum(lines);
  DisposeHandle(lines);
  return sum;
}

UInt32 CPageItemWatcher::CalcTextStyleRunCheckSum() const {
  return RunCheckSum<qzslot::getsettext26_styleruns, txtattrib>(
      mID, [](UInt32 attrib, txtattrib* a, SInt16* v) { gettattribs(attrib, a, v); });
}

UInt32 CPageItemWatcher::CalcParaStyleRunCheckSum() const {
  return RunCheckSum<qzslot::getsettext28_pararuns, paraattrib>(
      mID, [](UInt32 attrib, paraattrib* a, SInt16* v) { getpattribs(attrib, a, v); });
}

// ---- snapshot ------------------------------------------------------------------------

void CPageItemWatcher::GetItemInfo() {
  // Everything returns to neutral values before the validity test. For a box that does not exist,
  // mRecord stays null and no value of an earlier snapshot survives.
  Forget();
  mSpread = 0;
  mBounds = CRect();
  mTextLength = 0;
  mNextID = mPreviousID = 0;
  mCurveCheckSum = mBlendCheckSum = mImageCheckSum = mLOSCheckSum = 0;
  mCharRunCheckSum = mParaRunCheckSum = mShapeCheckSum = mClipCheckSum = 0;
  mBackgroundShade = 1.0;
  mBackgroundColor = qzutil::GetColorNameFromColorID(0);
  if (!IsValid()) return;

  CSavePort port;
  qzutil::SelectCurrentDocument();
  mSpread = GetSpread();
  mBounds = GetBoundingBox(false);
  // If the allocation fails, mRecord stays null and DidItemChange reports nothing, although the
  // other members below are still filled.
  Ptr copy = NewPtrClear(Size(sizeof(BOX)));
  if (copy != nullptr) {
    mRecord = reinterpret_cast<BOX*>(copy);
    QZCall<qzslot::qzbox4_read>(mRecord, mID, 0);
  }
  mShapeCheckSum = CalcShapeCheckSum();
  mBlendCheckSum = CalcBlendCheckSum();
  if (IsPicture()) {
    mClipCheckSum = CalcClipCheckSum();
    mImageCheckSum = CalcImageCheckSum();
    mCurveCheckSum = CalcCurveCheckSum();
    // Without a picture view the defaults set above stay; DidItemChange starts from the same
    // defaults, so the two sides still compare equal.
    if (std::unique_ptr<IPicturePageItem> picture = GetIPicturePageItem()) {
      mBackgroundColor = picture->GetBackgroundColor();
      mBackgroundShade = picture->GetBackgroundShade();
    }
  }
  if (IsText()) {
    if (std::unique_ptr<ITextPageItem> text = GetITextPageItem()) mTextLength = text->GetTextLength();
    mLOSCheckSum = CalcLOSArrayCheckSum();
    mParaRunCheckSum = CalcParaStyleRunCheckSum();
    mCharRunCheckSum = CalcTextStyleRunCheckSum();
  }
  // Passing false counts table parts as neighbours. DidItemChange has to pass the same value, or
  // the order would seem to change by itself.
  mNextID = GetNextPageItemID(false);
  mPreviousID = GetPreviousPageItemID(false);
}

// Collects the differences in a local set, then takes a new snapshot only if the set is not empty.
// Without a record it returns false and does not retake the snapshot, so a watcher made on an
// invalid box stays silent until GetItemInfo is called again.
bool CPageItemWatcher::DidItemChange(TPageItemChanges* changes) {
  TPageItemChanges set;
  if (mRecord != nullptr) {
    CSavePort port;
    qzutil::SelectCurrentDocument();
    const BOX& old = *mRecord;
    // This record is filled here and released once the field comparisons are over; in between,
    // nothing else may read a box into gLocalBox.
    std::memset(&gLocalBox, 0, sizeof gLocalBox);
    QZCall<qzslot::qzbox4_read>(&gLocalBox, mID, 0);
    const BOX& now = gLocalBox;

    if ((now.flags & kQZBoxTransparent) != (old.flags & kQZBoxTransparent)) set.set(kBackgroundNone);
    if (now.color != old.color) set.set(kBoxColor);
    if (now.shade != old.shade) set.set(kBoxShade);
    if (now.shapekind != old.shapekind) set.set(kShape);
    if (now.angle != old.angle) set.set(kAngle);
    if (now.skew != old.skew) set.set(kSkew);
    if ((now.flags38 & kQZFlipHorizontal) != (old.flags38 & kQZFlipHorizontal) ||
        (now.flags39 & kQZFlipVertical) != (old.flags39 & kQZFlipVertical))
      set.set(kFlip);
    if (now.frame.width != old.frame.width) set.set(kFrameWeight);
    const bool line = IsLine();
    // A box with no frame width skips the frame's look. Going from 2 points to 0 while the colour
    // changes too sets kFrameWeight but not kFrameColor. Lines are compared at any width.
    if (now.frame.width != 0 || line) {
      if (now.frame.color != old.frame.color ||
          (now.frame.flags & kQZFrameColorNone) != (old.frame.flags & kQZFrameColorNone))
        set.set(kFrameColor);
      if (now.frame.shade != old.frame.shade) set.set(kFrameShade);
      if (now.frame.gapcolor != old.frame.gapcolor ||
          (now.frame.flags & kQZFrameGapNone) != (old.frame.flags & kQZFrameGapNone))
        set.set(kFrameGapColor);
      if (now.frame.gapshade != old.frame.gapshade) set.set(kFrameGapShade);
      if (now.frame.style != old.frame.style) set.set(kFrameStyle);
      // 0x3C covers bits 2 to 5, the ones GetEndCaps of the line view shifts down: flags going
      // from 0x04 to 0x08 mean caps 1 to 2.
      if (line && (now.frame.flags & 0x3C) != (old.frame.flags & 0x3C)) set.set(kLineEndCaps);
    }
    if (IsText()) {
      SInt32 length = 0;
      if (std::unique_ptr<ITextPageItem> text = GetITextPageItem()) length = text->GetTextLength();
      if (length != mTextLength) set.set(kTextLength);
      // For an empty story kTextLength is the only kind this branch can set; a text cut from 120
      // characters to 0 skips the layout and attribute checks.
      if (length != 0) {
        if (now.text.gutter != old.text.gutter) set.set(kGutterWidth);
        if (std::memcmp(now.text.insets, old.text.insets, sizeof now.text.insets) != 0) set.set(kTextInsets);
        if (now.text.columns != old.text.columns) set.set(kColumnCount);
        if (now.text.valign != old.text.valign || now.text.valignmax != old.text.valignmax)
          set.set(kVerticalAlignment);
        if (now.text.firstbaseline != old.text.firstbaseline) set.set(kFirstBaselineOffset);
        if (now.text.angle != old.text.angle) set.set(kTextAngle);
        if (now.text.skew != old.text.skew) set.set(kTextSkew);
        // The two masks do not overlap, so one byte can report two kinds separately: 0x40 becoming
        // 0x48 differs only under 0x18 and sets kFirstBaselineMinimum alone.
        if ((now.text.flags392 & kTextBoxOptionBits) != (old.text.flags392 & kTextBoxOptionBits))
          set.set(kTextBoxOptions);
        if ((now.text.flags392 & kFirstBaselineMinimumBits) != (old.text.flags392 & kFirstBaselineMinimumBits))
          set.set(kFirstBaselineMinimum);
        if (CalcLOSArrayCheckSum() != mLOSCheckSum) set.set(kTextLayout);
        if (CalcTextStyleRunCheckSum() != mCharRunCheckSum) set.set(kCharacterAttributes);
        if (CalcParaStyleRunCheckSum() != mParaRunCheckSum) set.set(kParagraphAttributes);
      }
    } else if (IsPicture()) {
      // The checksum is computed only when the bounds are equal, because either difference sets
      // the same bit.
      if (std::memcmp(&now.picture.bounds, &old.picture.bounds, sizeof now.picture.bounds) != 0 ||
          CalcImageCheckSum() != mImageCheckSum)
        set.set(kPicture);
      // When the box holds no picture, kPicture is the only kind this branch can set.
      if (qzutil::containspicture(mID, nullptr)) {
        if (now.picture.color != old.picture.color) set.set(kPictureColor);
        if (now.picture.shade != old.picture.shade) set.set(kPictureShade);
        if (now.picture.angle != old.picture.angle) set.set(kPictureAngle);
        if (now.picture.skew != old.picture.skew) set.set(kPictureSkew);
        if (now.picture.scaleh != old.picture.scaleh || now.picture.scalev != old.picture.scalev)
          set.set(kPictureScale);
        if (now.picture.offseth != old.picture.offseth || now.picture.offsetv != old.picture.offsetv)
          set.set(kPictureOffset);
        if ((now.picflags & 0x02) != (old.picflags & 0x02) || CalcCurveCheckSum() != mCurveCheckSum)
          set.set(kPictureCurve);
        // The two extra fields count only if bit 0 is on before or after; with the bit off on both
        // sides, a difference in them is ignored.
        if ((now.picflags & 0x01) != 0 || (old.picflags & 0x01) != 0) {
          if ((now.picflags & 0x01) != (old.picflags & 0x01) || now.picture.extra448 != old.picture.extra448 ||
              now.picture.extra449 != old.picture.extra449)
            set.set(kPictureFlags);
        }
        if (now.clip.flags != old.clip.flags || CalcClipCheckSum() != mClipCheckSum) set.set(kPictureClip);
        std::string colour = qzutil::GetColorNameFromColorID(0);
        double shade = 1.0;
        if (std::unique_ptr<IPicturePageItem> picture = GetIPicturePageItem()) {
          colour = picture->GetBackgroundColor();
          shade = picture->GetBackgroundShade();
        }
        // The background shares its bits with the picture's own colour and shade, so a caller
        // cannot tell from the set which of the two changed.
        if (colour != mBackgroundColor) set.set(kPictureColor);
        if (Changed(shade, mBackgroundShade)) set.set(kPictureShade);
      }
    }
    // Neither now nor gLocalBox may be used after this call; the checks below ask the host again
    // through the methods.
    disposeqzbox(&gLocalBox, 0);

    if (GetSpread() != mSpread) set.set(kSpread);
    const CRect bounds = GetBoundingBox(false);
    // Position looks at the top left corner and size at the extent: a box moved from 10 to 50 down
    // to 20 to 60 keeps its height of 40, so it sets kPosition but not kSize.
    if (bounds.top != mBounds.top || bounds.left != mBounds.left) set.set(kPosition);
    if (Changed(bounds.Height(), mBounds.Height()) || Changed(bounds.Width(), mBounds.Width())) set.set(kSize);
    // Only the direct neighbours are compared, so a reordering elsewhere in the stack goes
    // unnoticed, while a new box next to this one is reported.
    if (GetNextPageItemID(false) != mNextID || GetPreviousPageItemID(false) != mPreviousID) set.set(kStackingOrder);
    if (CalcBlendCheckSum() != mBlendCheckSum) set.set(kBlend);
    // A changed shape kind has already set the bit, which spares reading the record again; the
    // checksum catches an edited path of the same kind.
    if (!set.test(kShape) && CalcShapeCheckSum() != mShapeCheckSum) set.set(kShape);
  }
  // Written even when nothing changed, so the caller's set is cleared of earlier bits.
  if (changes != nullptr) *changes = set;
  if (set.none()) return false;
  GetItemInfo();
  return true;
}
