/*
 * Writes and reads a dialog's saved state value by value; both directions must keep the same
 * order, because the stream holds no field names.
 */
#include "dialogs/CDialogPrefs.h"

#include "foundation/LStream.h"

CDialogBossPrefs::~CDialogBossPrefs() = default;

void CDialogBossPrefs::read(LStream& in) {
  // Read into locals first, so that a stream that throws on the way leaves the members unchanged.
  SInt32 left = 0, top = 0;
  bool zoomed = false;
  in >> left >> top >> zoomed;
  mLeft = left;
  mTop = top;
  mZoomed = zoomed;
}

void CDialogBossPrefs::write(LStream& out) const { out << mLeft << mTop << mZoomed; }

DialogRefPrefs::~DialogRefPrefs() = default;

void DialogRefPrefs::read(LStream& in) {
  SInt32 version = 0;
  in >> version;
  // The title, limits, steps and custom size then keep the values they had before the call.
  if (version != kVersion) return;
  // Read into a copy first, so that a record that ends early changes nothing.
  DialogRefPrefs got(*this);
  in >> got.mTitle >> got.mMinWidth >> got.mMaxWidth >> got.mMinHeight >> got.mMaxHeight >>
      got.mVerticalIncrement >> got.mHorizontalIncrement;
  in >> got.mCustomSize.top >> got.mCustomSize.left >> got.mCustomSize.bottom >>
      got.mCustomSize.right;
  *this = got;
}

void DialogRefPrefs::write(LStream& out) const {
  out << kVersion << mTitle << mMinWidth << mMaxWidth << mMinHeight << mMaxHeight
      << mVerticalIncrement << mHorizontalIncrement;
  out << mCustomSize.top << mCustomSize.left << mCustomSize.bottom << mCustomSize.right;
}
