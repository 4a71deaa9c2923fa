// The saved state of a dialog: where its window stood and whether it was
// zoomed (the boss's part), and its container's title, size limits, size
// steps and remembered content rectangle.
#pragma once

#include <string>

#include "foundation/CPoint.h"
#include "foundation/CRect.h"
#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

class CDialogBossPrefs : public LStreamable {
public:
  CDialogBossPrefs() = default;
  ~CDialogBossPrefs() override;
  // left, top (4 bytes each), zoomed (1 byte), in the stream's byte order.
  void read(LStream& in) override;
  void write(LStream& out) const override;

  bool mZoomed = false;
  SInt32 mLeft = 0;
  SInt32 mTop = 0;
};

class DialogRefPrefs : public LStreamable {
public:
  DialogRefPrefs() = default;
  DialogRefPrefs(const DialogRefPrefs&) = default;
  DialogRefPrefs& operator=(const DialogRefPrefs&) = default;
  ~DialogRefPrefs() override;
  // Version 1, the title, the four limits, the vertical then the horizontal
  // step, the custom size as four doubles.  Another version reads nothing
  // more.  The last dimensions are not stored.
  void read(LStream& in) override;
  void write(LStream& out) const override;

  static constexpr SInt32 kVersion = 1;

  std::string mTitle;
  SInt32 mMinWidth = 100;
  SInt32 mMaxWidth = 100;
  SInt32 mMinHeight = 100;
  SInt32 mMaxHeight = 100;
  SInt32 mHorizontalIncrement = 1;
  SInt32 mVerticalIncrement = 1;
  CRect mCustomSize{0, 0, 100, 100};
  CPoint mLastDialogDimensions{100, 100};
};
