// The change watcher of one box of a layer: a snapshot of everything about
// the box that can change its look, and the kinds of change since then.
#pragma once

#include <bitset>
#include <string>

#include "hostapi/QZTypes.h"
#include "module/pageitems/CZVGPageItem.h"

// One bit per kind of change; bit 0 is never set.
typedef std::bitset<43> TPageItemChanges;

class CPageItemWatcher : public CPageItem {
public:
  // Kinds of change, by bit.
  enum : int {
    kStackingOrder = 1,
    kSpread = 2,
    kSize = 3,
    kPosition = 4,
    kSkew = 5,
    kAngle = 6,
    kBoxShade = 7,
    kBoxColor = 8,
    kShape = 9,
    kFlip = 10,
    kBackgroundNone = 11,
    kTextSkew = 12,
    kTextAngle = 13,
    kTextInsets = 14,
    kTextLayout = 15,
    kTextLength = 16,
    kGutterWidth = 17,
    kCharacterAttributes = 18,
    kFirstBaselineMinimum = 19,
    kVerticalAlignment = 20,
    kColumnCount = 21,
    kFirstBaselineOffset = 22,
    kTextBoxOptions = 23,
    kParagraphAttributes = 24,
    kFrameWeight = 25,
    kFrameColor = 26,
    kFrameShade = 27,
    kFrameGapColor = 28,
    kFrameGapShade = 29,
    kFrameStyle = 30,
    kBlend = 31,
    kLineEndCaps = 32,
    kPicture = 33,
    kPictureColor = 34,
    kPictureShade = 35,
    kPictureAngle = 36,
    kPictureSkew = 37,
    kPictureScale = 38,
    kPictureOffset = 39,
    kPictureCurve = 40,
    kPictureFlags = 41,
    kPictureClip = 42,
  };

  // Watches the current box, or the box of the id; takes the first snapshot.
  CPageItemWatcher();
  explicit CPageItemWatcher(SInt32 boxID);
  CPageItemWatcher(const CPageItemWatcher&) = delete;
  ~CPageItemWatcher() override;

  // A watcher stays bound to its box: these change nothing.
  CPageItemWatcher& operator=(SInt32 id) override;
  CPageItemWatcher& operator=(const IGenericPageItem& other) override;

  // Takes the snapshot.
  virtual void GetItemInfo();
  // Compares the box with the snapshot; true when anything changed (the
  // kinds are copied into *changes when it is given), and then takes a new
  // snapshot.
  virtual bool DidItemChange(TPageItemChanges* changes);

  // Checksums of the present state (0 where they do not apply).
  UInt32 CalcShapeCheckSum() const;
  UInt32 CalcBlendCheckSum() const;
  UInt32 CalcImageCheckSum() const;
  UInt32 CalcCurveCheckSum() const;
  UInt32 CalcClipCheckSum() const;
  UInt32 CalcLOSArrayCheckSum() const;
  UInt32 CalcTextStyleRunCheckSum() const;
  UInt32 CalcParaStyleRunCheckSum() const;

private:
  void Forget();

  BOX* mRecord = nullptr;
  SInt32 mSpread = 0;
  CRect mBounds;
  SInt32 mTextLength = 0;
  SInt32 mNextID = 0;
  SInt32 mPreviousID = 0;
  UInt32 mCurveCheckSum = 0;
  UInt32 mBlendCheckSum = 0;
  UInt32 mImageCheckSum = 0;
  UInt32 mLOSCheckSum = 0;
  UInt32 mCharRunCheckSum = 0;
  UInt32 mParaRunCheckSum = 0;
  UInt32 mShapeCheckSum = 0;
  UInt32 mClipCheckSum = 0;
  std::string mBackgroundColor;
  double mBackgroundShade = 1.0;
};
