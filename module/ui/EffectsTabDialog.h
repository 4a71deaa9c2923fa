// What the page-item code uses of the effect tabs of the effects dialog:
// the conversion of an effect size typed at output resolution into the
// preview's.
#pragma once

class EffectsTabDialog {
public:
  // The value rounded half away from zero, times the preview resolution
  // divided by the output resolution of the main object's preferences (of
  // a default preferences record when there is no main object).
  static double NormalizeValue(double value);
};
