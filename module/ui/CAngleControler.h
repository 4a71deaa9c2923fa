// The round dial with which the effect tabs set an angle (the shadows'
// angle and the bevel's light angle).  Its value is a whole number of
// degrees measured clockwise from the positive x axis, with screen y
// growing downwards; a tab converts it to and from its effect angle.  A
// tab makes the dial over the bounds of a placeholder item of its resource
// and installs it under that item's number.
//
// The dial broadcasts 1000 whenever a press or a drag turns it to another
// whole degree, and 1001 when the button is released after a press on it.
#pragma once

#include "dialogs/CDialogItemRef.h"

class CDialogRef;

class CAngleControler : public CDialogItemRef {
public:
  CAngleControler(CDialogRef* dialog, const CRect& bounds);
  ~CAngleControler() override;

  // Any value: it is drawn by its sine and cosine.
  void SetValue(SInt32 degrees) override;
  void Draw() override;
  bool Track(CTrackerRef& tracker) override;

  // The angle of a point seen from the centre of `bounds`: 0 to the right,
  // 90 below, 180 to the left, -90 above; from -90 to 269.
  virtual SInt32 PointToAngle(const CRect& bounds, const CPoint& point) const;

  // The end of the dial's hand for `bounds` and `degrees` (the centre is
  // the other end), as the drawing places it.
  static void HandGeometry(const CRect& contentBounds, SInt32 degrees, SInt32& centreH, SInt32& centreV,
                           SInt32& endH, SInt32& endV);
};
